/*
 * Moves sound between the standard streams and a named temporary file that lives as long as its
 * stream_file object. Both directions share one copy loop on raw descriptors.
 */
#include "standard_stream.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool copy_all(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0)
            return false;
        // write may take only part of the buffer, as a pipe can, so the rest is sent from where it
        // stopped.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

} // namespace

stream_file::stream_file(const std::string &extension)
{
    const char *folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/phoneaud-stream-XXXXXX." + extension;
    // mkstemps fills in the X's in place; the suffix length counts the dot, so "wav" gives 4.
    const int fd = mkstemps(name.data(), static_cast<int>(extension.size() + 1));
    if (fd < 0)
        return;
    close(fd);
    path_ = name;
}

stream_file::~stream_file()
{
    if (!path_.empty())
        unlink(path_.c_str());
}

bool stream_file::fill_from_standard_input()
{
    const int fd = open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool copied = copy_all(STDIN_FILENO, fd);
    return close(fd) == 0 && copied;
}

bool stream_file::copy_to_standard_output() const
{
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Text still buffered by stdio must go out before the raw writes, or it would land after the
    // data.
    std::fflush(stdout);
    const bool copied = copy_all(fd, STDOUT_FILENO);
    close(fd);
    return copied;
}
