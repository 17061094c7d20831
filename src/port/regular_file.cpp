/*
 * Opens files by folder descriptor and last component, then checks what was actually opened before
 * handing it out. The path form splits off the folder and passes the rest to the folder form.
 * Positioned reads are gathered in a loop until complete.
 */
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
    // The check is made on the open descriptor, not the name, so a file swapped in afterwards
    // cannot pass in its place.
    const int error = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
    if (error == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        return fd;
    close(fd);
    // Set after close, which may change errno; EIO stands for a failed fcntl.
    errno = error != 0 ? error : EIO;
    return -1;
}

int zv_open_regular(const char *path, int flags, mode_t mode)
{
    const char *slash = path ? std::strrchr(path, '/') : nullptr;
    // Refuses null, an empty path and one ending in a slash, which has no last component.
    if (!path || !*path || (slash && slash[1] == '\0')) {
        errno = EINVAL;
        return -1;
    }
    if (!slash)
        return zv_open_regular_at(AT_FDCWD, path, flags, mode);
    // "/a" gives the folder "/", and "b/a" gives "b".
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

size_t zv_read_at(int fd, void *into, size_t bytes, uint64_t offset)
{
    size_t done = 0;
    while (done < bytes) {
        const ssize_t got = pread(fd, static_cast<unsigned char *>(into) + done, bytes - done,
                                  static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file; what was read before it or before an error still counts.
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}
