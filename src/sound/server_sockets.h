// The sockets of this process that are connected to a sound server, found by where the server
// listens (its local socket's path, or its TCP port on its network addresses), and their cutting.
//
// A PCM of alsa-lib's pulse plugin holds a connection of its own to the server, and its stop,
// drain and prepare wait for the server's answers with no bound of theirs (libpulse gives up on
// a reply only after 30 s, and a stop asks more than once). A server that hangs (stopped by
// SIGSTOP, or busy for ever) would so hold the library's stop of a stream for minutes. Shutting
// the stream's own connection down makes libpulse fail it at once, and every wait of the plugin
// ends with an error: the stream closes as it does when its server goes away.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The longest local socket path and its terminating zero (sockaddr_un's sun_path).
constexpr size_t server_socket_path_bytes = 108;

struct server_socket {
    int descriptor = -1;
    ino_t inode = 0; // tells the socket from a later one that took the same descriptor
};

// One network address of a server: IPv4 (the first 4 bytes) or IPv6, in network byte order, and
// the TCP port in host order.
struct server_network_address {
    bool ipv6 = false;
    std::array<uint8_t, 16> bytes{};
    uint16_t port = 0;
};

// Where a server listens, as this process reaches it: a local socket, or a TCP port on the
// addresses its host name stands for. Empty: a server that cannot be told (none, or unknown).
struct server_endpoint {
    std::string local_path;
    std::vector<server_network_address> network;

    bool empty() const { return local_path.empty() && network.empty(); }
};

// The endpoint of a server reached over TCP at `host` (a numeric IPv4 or IPv6 address, or a name,
// which is looked up now) and `port`; empty when the host has no address.
server_endpoint network_server_endpoint(const std::string &host, uint16_t port);

// The process's stream sockets whose peer is `server` (an IPv4 address given as an IPv6 one
// mapped from it counts as itself), in descriptor order. None on Windows, whose sound layer
// reaches no sound server through a socket of this process.
std::vector<server_socket> sockets_connected_to(const server_endpoint &server);

// Every socket of the process, for a look before the server a connection goes to is known.
std::vector<server_socket> process_sockets();

// The sockets of `after` that `before` does not hold.
std::vector<server_socket> sockets_added(const std::vector<server_socket> &before,
                                         const std::vector<server_socket> &after);

// Shuts each socket down in both directions, if its descriptor still holds that socket. The
// descriptor stays open: its owner closes it as before.
void cut_sockets(const std::vector<server_socket> &sockets);
