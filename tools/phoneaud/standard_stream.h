// "-" for play: standard input, as aplay takes it. The library's reader opens a named regular
// file (a container may need to seek), so the input is copied first, up to a bound, into a
// temporary file that has no name in any folder: the player opens it through the descriptor's
// name under /proc/self/fd. Whatever ends the run, even a signal in the middle of the copy,
// nothing is left behind.
#pragma once

#include <string>

class stream_file {
public:
    // The most of standard input taken: a stream without end (cat /dev/zero) must not fill the
    // temporary folder.
    static constexpr long long limit_bytes = 512LL << 20;

    stream_file();
    ~stream_file();
    stream_file(const stream_file &) = delete;
    stream_file &operator=(const stream_file &) = delete;

    // The name the player opens the file by; empty when no file could be made.
    const std::string &path() const { return path_; }
    // Copies standard input into the file: empty, or why it failed.
    std::string fill_from_standard_input();

private:
    int fd_ = -1;
    std::string path_;
};
