#include "port/regular_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int zv_open_regular_at(int folder, const char *name, int flags, mode_t mode)
{
    // Non-blocking, so that a FIFO is refused below instead of waited on.
    const int fd = openat(folder, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat info {};
    const int error = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
    if (error == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        return fd;
    close(fd);
    errno = error != 0 ? error : EIO;
    return -1;
}

int zv_open_regular(const char *path, int flags, mode_t mode)
{
    const char *slash = path ? std::strrchr(path, '/') : nullptr;
    if (!path || !*path || (slash && slash[1] == '\0')) {
        errno = EINVAL;
        return -1;
    }
    if (!slash)
        return zv_open_regular_at(AT_FDCWD, path, flags, mode);
    const std::string folder_name = slash == path ? std::string("/") : std::string(path, slash);
    const int folder = open(folder_name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    const int fd = zv_open_regular_at(folder, slash + 1, flags, mode);
    const int error = errno;
    close(folder);
    errno = error;
    return fd;
}

bool zv_read_exactly_at(int fd, void *into, size_t bytes, uint64_t offset)
{
    auto *next = static_cast<unsigned char *>(into);
    while (bytes > 0) {
        const ssize_t got = pread(fd, next, bytes, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        next += got;
        bytes -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}
