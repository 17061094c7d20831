// Bounds an open that connects to a sound server: a PCM of alsa-lib's pulse plugin opened for
// real, for a stream or for PortAudio's probe of a device it has not seen open yet. The plugin
// connects and then waits for the server's answers with libpulse's own bound of 30 s, so a server
// that hangs exactly then (stopped by SIGSTOP, or busy for ever) would hold the open, and the
// stop, teardown or volume call behind it, for that long.
//
// While a watch lives, a thread of the library's looks at it after each grace: when the layer's
// server then leaves a round trip unanswered (sound_layer::server_not_answering), the connections
// to the server made since the watch began are shut down (server_sockets.h), and the open fails
// at once, as on a server that went away. A server that answers is asked again after every
// further grace; a watch that ends in time costs the watcher nothing but its bookkeeping.
#pragma once

#include "sound/server_sockets.h"
#include "sound/sound_layer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// How long an open may run before its server is asked whether it still answers: a healthy
// server answers a connection's handshake and a stream's creation in milliseconds.
constexpr std::chrono::milliseconds server_open_grace{400};

class server_open_watch {
public:
    // Watches the opens that follow on `layer`'s server; nothing when the layer names no server.
    explicit server_open_watch(const std::shared_ptr<sound_layer> &layer);
    ~server_open_watch();
    server_open_watch(const server_open_watch &) = delete;
    server_open_watch &operator=(const server_open_watch &) = delete;

    // The connections to the server that appeared since the watch began: the open's own.
    std::vector<server_socket> opened() const;
    // Whether the watch cut them because the server did not answer.
    bool cut() const;

private:
    uint64_t id_ = 0; // 0: nothing watched
    server_endpoint endpoint_;
    std::vector<server_socket> before_;
};
