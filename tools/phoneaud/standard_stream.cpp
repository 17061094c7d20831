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

} // namespace

stream_file::stream_file(const std::string &extension)
{
    const char *folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/phoneaud-stream-XXXXXX." + extension;
    const int fd = mkstemps(name.data(), static_cast<int>(extension.size() + 1));
    if (fd < 0)
        return;
    close(fd);
    path_ = name;
}

stream_file::~stream_file()
{
    remove();
}

void stream_file::remove()
{
    if (!path_.empty())
        unlink(path_.c_str());
    path_.clear();
}

std::string stream_file::fill_from_standard_input()
{
    const int fd = open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return std::string("the temporary file: ") + std::strerror(errno);
    std::string why = copy_bounded(STDIN_FILENO, fd, limit_bytes);
    if (close(fd) != 0 && why.empty())
        why = std::string("the temporary file: ") + std::strerror(errno);
    return why;
}
