/*
 * Wraps POSIX file calls behind zv_file handles and reduces their failures to fixed results.
 * zv_file_open turns its flag word into open(2) flags and wraps the descriptor; the calls that
 * take a handle unwrap it through descriptor_of and stop at a negative one before reaching the
 * system. The file position stays with the descriptor, so nothing is stored here.
 */
#include "port/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int descriptor_of(zv_file handle)
{
    return handle > 0 ? static_cast<int>(handle - 1) : -1;
}

// The open(2) flags for a zv_file_open flag word, in the table's order of precedence.
int posix_flags_for(unsigned flags)
{
    const unsigned access_bits = flags & (ZV_FILE_READ_ONLY | ZV_FILE_WRITE_ONLY | ZV_FILE_READ_WRITE | ZV_FILE_APPEND);
    if (flags == 0)
        return O_RDONLY;
    // Tested before the creation bits, so a word with ZV_FILE_OPEN_EXISTING neither creates nor
    // truncates, even when it also carries ZV_FILE_CREATE_TRUNCATE.
    if (flags & ZV_FILE_OPEN_EXISTING) {
        if (flags & ZV_FILE_READ_ONLY)
            return O_RDONLY;
        if (flags & (ZV_FILE_APPEND | ZV_FILE_READ_WRITE))
            return O_RDWR;
        if (access_bits == ZV_FILE_WRITE_ONLY)
            return O_WRONLY;
        return O_RDWR;
    }
    if (flags & ZV_FILE_CREATE_TRUNCATE)
        return ((flags & ZV_FILE_WRITE_ONLY) ? O_WRONLY : O_RDWR) | O_CREAT | O_TRUNC;
    if (flags & ZV_FILE_OPEN_ALWAYS)
        return O_RDWR | O_CREAT;
    return O_RDONLY;
}

} // namespace

zv_file zv_file_open(const char *name, unsigned flags)
{
    if (!name)
        return ZV_INVALID_FILE;
    const int fd = open(name, posix_flags_for(flags) | O_CLOEXEC, 0666);
    if (fd < 0)
        return ZV_INVALID_FILE;
    // The position moves to the end once, at opening; O_APPEND is not set, so a later seek decides
    // where writes land.
    if ((flags & ZV_FILE_APPEND) && lseek(fd, 0, SEEK_END) < 0) {
        close(fd);
        return ZV_INVALID_FILE;
    }
    return static_cast<zv_file>(fd) + 1;
}

int zv_file_close(zv_file handle)
{
    const int fd = descriptor_of(handle);
    if (fd >= 0)
        close(fd);
    return 0;
}

int zv_file_write(zv_file handle, const void *data, int size)
{
    const int fd = descriptor_of(handle);
    if (fd < 0 || !data || size <= 0)
        return 0;
    // Tried once: a short write returns its smaller count, an error 0.
    const ssize_t written = write(fd, data, static_cast<size_t>(size));
    return written > 0 ? static_cast<int>(written) : 0;
}

int zv_file_seek(zv_file handle, int64_t offset, int whence)
{
    const int fd = descriptor_of(handle);
    static constexpr int posix_whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (fd < 0 || whence < 0 || whence > 2)
        return -1;
    return lseek(fd, static_cast<off_t>(offset), posix_whence[whence]) < 0 ? -1 : 0;
}

int64_t zv_file_tell(zv_file handle)
{
    const int fd = descriptor_of(handle);
    return fd < 0 ? -1 : static_cast<int64_t>(lseek(fd, 0, SEEK_CUR));
}

int zv_file_exists(const char *name)
{
    struct stat info;
    // A stat failure of whatever kind counts as absent.
    return name && stat(name, &info) == 0 ? 0 : -1;
}
