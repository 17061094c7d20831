/*
 * Appends one text per call through a descriptor opened and closed within it, checking owner and
 * size in between.
 */
#include "port/log_file.h"

#include "port/regular_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool zv_log_file_append(const char *path, const std::string &text, int64_t limit, std::string &why)
{
    const int fd = path ? zv_open_regular(path, O_WRONLY | O_APPEND | O_CREAT, 0600) : -1;
    if (fd < 0) {
        why = errno == ELOOP ? "it is a symbolic link"
              : errno == EINVAL || errno == ENXIO || errno == EISDIR ? "it is not a regular file"
                                                  : std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Asked of the descriptor, not the path, so the file checked is the one written even if the
    // name is replaced meanwhile.
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid()) {
        why = "it belongs to user " + std::to_string(info.st_uid);
        close(fd);
        return false;
    }
    // Only the size before the write counts: with a limit of 100, a 99-byte file still takes 50
    // bytes and ends at 149.
    if (info.st_size < limit) {
        // A failed or short write is not noticed: the log has no one to tell.
        [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
    }
    close(fd);
    return true;
}
