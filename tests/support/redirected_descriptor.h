// Sends one of the process's standard descriptors to a file while it lives, for tests that
// check what the library and its dependencies print.
//
//     redirected_descriptor printed(STDERR_FILENO, dir.file("stderr.txt"));
//     ...
//     printed.restore();
//     EXPECT_EQ(read_text_file(dir.file("stderr.txt")), "");
#pragma once

#include <string>

class redirected_descriptor {
public:
    // Flushes the C streams first, so that nothing printed before lands in the file.
    redirected_descriptor(int fd, const std::string &path);
    ~redirected_descriptor() { restore(); }
    redirected_descriptor(const redirected_descriptor &) = delete;
    redirected_descriptor &operator=(const redirected_descriptor &) = delete;

    // Flushes the C streams into the file and puts the descriptor back; later calls do nothing.
    void restore();

private:
    int fd_;
    int saved_;
};
