// The writing end of a real pipe, fed from a thread of its own as a producer would feed it: bytes
// in pieces with a pause after each, then either its end closed or held open until told.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class pipe_writer {
public:
    struct pacing {
        size_t piece_bytes = 65536;
        std::chrono::milliseconds pause{0};
        // After the last byte: false closes the writing end (the reader sees the end of the
        // stream), true keeps it open until release() or the destruction.
        bool hold_open = false;
    };

    pipe_writer(std::vector<uint8_t> bytes, pacing how);
    // Releases a held end, closes the reading end and waits for the thread.
    ~pipe_writer();
    pipe_writer(const pipe_writer &) = delete;
    pipe_writer &operator=(const pipe_writer &) = delete;

    // The reading end, open until the destruction.
    int read_fd() const { return read_fd_; }
    // Lets a held end close.
    void release();
    // Whether every byte has been written.
    bool all_written() const { return all_written_.load(); }

private:
    void feed(std::vector<uint8_t> bytes, pacing how);

    int read_fd_ = -1;
    int write_fd_ = -1;
    std::mutex lock_;
    std::condition_variable released_signal_;
    bool released_ = false;
    std::atomic<bool> all_written_{false};
    std::thread thread_;
};

// The bytes of the file `path`.
std::vector<uint8_t> file_bytes(const std::string &path);
