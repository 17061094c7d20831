#include "media/file_checks.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

std::string media_path_url(const char *path)
{
    return std::string("file:") + path;
}

const char *media_path_unreadable_at_once(const char *path)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return std::strerror(errno);
    return S_ISREG(status.st_mode) ? nullptr : "not a regular file";
}

const char *media_path_unwritable_at_once(const char *path)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return errno == ENOENT ? nullptr : std::strerror(errno);
    return S_ISFIFO(status.st_mode) ? "a FIFO, whose open would wait for a reader" : nullptr;
}
