// A local socket that passes every connection made to it on to a server's local socket, byte for
// byte, on a thread of its own. Held, it passes nothing on, on any connection, and answers
// nothing, while the connections stay open and new ones are still taken: a server that hangs
// (as SIGSTOP makes it hang), beginning at a moment a client chooses rather than a signal's.
// Only bytes pass: a PulseAudio client goes through it without shared memory, whose descriptors
// the server would send along.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class socket_relay {
public:
    // Listens at `path` for connections to pass on to the server listening at `server_path`.
    socket_relay(const std::string &path, const std::string &server_path);
    ~socket_relay();
    socket_relay(const socket_relay &) = delete;
    socket_relay &operator=(const socket_relay &) = delete;

    // "unix:PATH", as libpulse is told of a server.
    std::string address() const { return "unix:" + path_; }
    // The next connection made holds every connection from the moment it is taken.
    void hold_at_next_connection();
    // Passes everything on again, what came meanwhile first; a hold armed and not yet met is dropped.
    void release();
    // Whether a hold is in force.
    bool held() const { return held_.load(); }

private:
    void run();
    void wake();

    struct pair {
        int client = -1;
        int server = -1;
    };

    std::string path_;
    std::string server_path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> hold_armed_{false};
    std::atomic<bool> held_{false};
    std::atomic<bool> stopping_{false};
    std::vector<pair> pairs_; // the relay thread's own
    std::thread thread_;
};
