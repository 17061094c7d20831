#include "standard_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Copies `from` into `to`, at most `limit` bytes: empty, or why it stopped.
std::string copy_bounded(int from, int to, long long limit)
{
    char buffer[65536];
    for (long long copied = 0;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0)
            return {};
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::strerror(errno);
        }
        copied += got;
        if (copied > limit)
            return "it holds more than " + std::to_string(limit >> 20) + " MiB; play it from a file";
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return std::string("the temporary file: ") + std::strerror(put < 0 ? errno : ENOSPC);
            done += put;
        }
    }
}

// An unnamed file in the temporary folder; where the folder's file system cannot make one, a
// named file whose name goes at once.
int unnamed_temporary_file()
{
    const char *folder = std::getenv("TMPDIR");
    const std::string base = folder && *folder ? folder : "/tmp";
    const int fd = open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string name = base + "/phoneaud-stream-XXXXXX";
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        unlink(name.c_str());
    return named;
}

} // namespace

stream_file::stream_file() : fd_(unnamed_temporary_file())
{
    if (fd_ >= 0)
        path_ = "/proc/self/fd/" + std::to_string(fd_);
}

stream_file::~stream_file()
{
    if (fd_ >= 0)
        close(fd_);
}

std::string stream_file::fill_from_standard_input()
{
    return copy_bounded(STDIN_FILENO, fd_, limit_bytes);
}
