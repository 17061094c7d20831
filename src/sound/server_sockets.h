// The sockets of this process that are connected to a sound server's local socket, found by the
// path the server listens on, and their cutting.
//
// A PCM of alsa-lib's pulse plugin holds a connection of its own to the server, and its stop,
// drain and prepare wait for the server's answers with no bound of theirs (libpulse gives up on
// a reply only after 30 s, and a stop asks more than once). A server that hangs (stopped by
// SIGSTOP, or busy for ever) would so hold the library's stop of a stream for minutes. Shutting
// the stream's own connection down makes libpulse fail it at once, and every wait of the plugin
// ends with an error: the stream closes as it does when its server goes away.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// The longest local socket path and its terminating zero (sockaddr_un's sun_path).
constexpr size_t server_socket_path_bytes = 108;

struct server_socket {
    int descriptor = -1;
    ino_t inode = 0; // tells the socket from a later one that took the same descriptor
};

// The process's stream sockets whose peer is the local socket at `server_path`, in descriptor order.
// None on Windows, whose sound layer reaches no server through a local socket of the process.
std::vector<server_socket> sockets_connected_to(const std::string &server_path);

// The sockets of `after` that `before` does not hold.
std::vector<server_socket> sockets_added(const std::vector<server_socket> &before,
                                         const std::vector<server_socket> &after);

// Shuts each socket down in both directions, if its descriptor still holds that socket. The
// descriptor stays open: its owner closes it as before.
void cut_sockets(const std::vector<server_socket> &sockets);
