#include "support/pipe_writer.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

pipe_writer::pipe_writer(std::vector<uint8_t> bytes, pacing how)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    read_fd_ = ends[0];
    write_fd_ = ends[1];
    thread_ = std::thread([this, bytes = std::move(bytes), how]() mutable { feed(std::move(bytes), how); });
}

pipe_writer::~pipe_writer()
{
    release();
    // A writer blocked on a full pipe that nobody reads any more fails with EPIPE.
    close(read_fd_);
    thread_.join();
}

void pipe_writer::release()
{
    const std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    released_signal_.notify_all();
}

void pipe_writer::feed(std::vector<uint8_t> bytes, pacing how)
{
    // A reader gone makes the write fail with EPIPE instead of ending the test's process: the
    // signal of a failed write goes to the thread that wrote, which holds it blocked.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    for (size_t done = 0; done < bytes.size();) {
        const size_t piece = std::min(how.piece_bytes, bytes.size() - done);
        for (size_t put = 0; put < piece;) {
            const ssize_t wrote = write(write_fd_, bytes.data() + done + put, piece - put);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) { // the reader has gone
                done = bytes.size();
                break;
            }
            put += static_cast<size_t>(wrote);
        }
        done += piece;
        std::unique_lock<std::mutex> guard(lock_);
        // A release cuts the pauses short: the destruction never waits them out.
        released_signal_.wait_for(guard, how.pause, [this] { return released_; });
    }
    all_written_.store(true);
    if (how.hold_open) {
        std::unique_lock<std::mutex> guard(lock_);
        released_signal_.wait(guard, [this] { return released_; });
    }
    close(write_fd_);
}

std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
