/*
 * Opens files by descriptor first and checks their type afterwards, so the check concerns the very
 * file that is returned. zv_open_regular splits a path and passes its last component to
 * zv_open_regular_at, which zv_create_temp_at also uses for its random names. The read and write
 * helpers repeat their system call after short transfers and EINTR.
 */
#include "port/regular_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/random.h>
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
    // The caller gets a blocking descriptor: O_NONBLOCK served only the open. If the flag cannot
    // be cleared, the open fails with EIO.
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
    // "/a" has its only slash at the start, so its folder is "/" and not an empty name; "dir/a"
    // gives "dir".
    const std::string folder_name = slash == path ? std::string("/") : std::string(path, slash);
    const int folder = open(folder_name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    const int fd = zv_open_regular_at(folder, slash + 1, flags, mode);
    // close() may change errno, so the result of the open is saved across it.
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
        // Zero means the end of the file; an error also ends the loop, and the caller sees just
        // the shorter count.
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

int zv_write_all(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        done += static_cast<size_t>(written);
    }
    return 0;
}

namespace {

constexpr char temp_letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int temp_attempts = 16;

} // namespace

int zv_create_temp_at(int folder, const std::string &prefix, int random_chars, std::string &name)
{
    for (int attempt = 0; attempt < temp_attempts; ++attempt) {
        std::string random(static_cast<size_t>(random_chars), '\0');
        if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
            errno = EIO;
            return -1;
        }
        name = prefix;
        for (const char byte : random)
            name += temp_letters[static_cast<unsigned char>(byte) % (sizeof temp_letters - 1)];
        const int fd = zv_open_regular_at(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        // Only a name already taken is worth another draw; any other error would come back with
        // each name.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool zv_is_temp_name(const std::string &name, const std::string &prefix, int random_chars)
{
    if (name.size() != prefix.size() + static_cast<size_t>(random_chars) || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t at = prefix.size(); at < name.size(); ++at)
        if (!std::strchr(temp_letters, name[at]) || name[at] == '\0')
            return false;
    return true;
}
