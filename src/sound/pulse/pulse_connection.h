// One connection to a sound server through libpulse, with its own threaded main loop.
//
// The server is the one the usual environment names (PULSE_SERVER, the client configuration, the
// user's runtime folder); a server is never spawned. Requests are made from any thread but the
// main loop's own: each takes the loop's lock, starts one operation and waits for its answer, for
// the connection to fail, or for its deadline, whichever comes first.
#pragma once

#include "sound/server_sockets.h"

#include <pulse/pulseaudio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class pulse_connection;

// What one request waits for. The operation's callbacks fill in the derived record and call
// finish(); they run on the main loop's thread with the loop's lock held.
struct pulse_request {
    pa_threaded_mainloop *loop = nullptr;
    bool done = false;
    bool succeeded = false;

    void finish(bool success);
};

// Holds the loop's lock for a scope.
class pulse_lock {
public:
    explicit pulse_lock(pa_threaded_mainloop *loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~pulse_lock() { pa_threaded_mainloop_unlock(loop_); }
    pulse_lock(const pulse_lock &) = delete;
    pulse_lock &operator=(const pulse_lock &) = delete;

private:
    pa_threaded_mainloop *loop_;
};

class pulse_connection {
public:
    // A connection to the server, or null with `error` saying why there is none. Connecting
    // waits at most `timeout_ms`.
    static std::unique_ptr<pulse_connection> open(int timeout_ms, std::string &error);
    ~pulse_connection();
    pulse_connection(const pulse_connection &) = delete;
    pulse_connection &operator=(const pulse_connection &) = delete;

    pa_threaded_mainloop *loop() const { return loop_; }
    pa_context *context() const { return context_; }
    // The server connected to, as a server string ("unix:/run/user/1000/pulse/native").
    const std::string &server() const { return server_; }
    // Where that server listens, and this connection's own sockets to it (those to it that
    // appeared while the connection was made): what a stop cuts when the server stops answering.
    const server_endpoint &endpoint() const { return endpoint_; }
    const std::vector<server_socket> &sockets() const { return sockets_; }

    // With the loop's lock held: waits for `operation` (which `request` answers) and releases
    // it. False when the operation could not be started, the
    // connection failed or the deadline passed before the answer; the operation is then
    // cancelled, so its callbacks never run after this returns. Once a request has gone
    // unanswered, the server counts as not answering on this connection: later requests fail
    // at once, so that a call that makes several requests waits for one deadline, not for each.
    bool wait(pulse_request &request, pa_operation *operation, int timeout_ms = request_timeout_ms);
    // With the loop's lock held: false once a request has gone unanswered.
    bool answering() const { return answering_; }

    // With the loop's lock held: waits until `finished()` holds or `timeout_ms` has passed, and
    // gives what `finished()` gives then. For waits of a setup, not of a hot path (each makes a
    // timer of the main loop).
    bool wait_until(const std::function<bool()> &finished, int timeout_ms);

    // A server answers in about a millisecond; a host's stop or volume call waits for one
    // deadline at most (stream_stop_wait.h, the volume exports' header).
    static constexpr int request_timeout_ms = 400;

private:
    pulse_connection() = default;
    // With the lock held: waits until `finished()` or the deadline passes.
    template <typename Finished>
    void wait_for(Finished finished, int timeout_ms);

    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    std::string server_;
    server_endpoint endpoint_;
    std::vector<server_socket> sockets_;
    bool answering_ = true; // with the loop's lock held
};
