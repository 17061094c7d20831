// "-" for play: standard input, as aplay takes it. The library's reader opens a named file (a
// container may need to seek), so the input is copied into a temporary file first, up to a
// bound, and the name is removed as soon as the player holds the file open.
#pragma once

#include <string>

class stream_file {
public:
    // The most of standard input taken: a stream without end (cat /dev/zero) must not fill the
    // temporary folder.
    static constexpr long long limit_bytes = 512LL << 20;

    // A temporary file whose name ends in `.extension`.
    explicit stream_file(const std::string &extension);
    ~stream_file();
    stream_file(const stream_file &) = delete;
    stream_file &operator=(const stream_file &) = delete;

    // The temporary file's name; empty when it could not be made.
    const std::string &path() const { return path_; }
    // Copies standard input into the file: empty, or why it failed.
    std::string fill_from_standard_input();
    // Removes the name (an open file stays readable).
    void remove();

private:
    std::string path_;
};
