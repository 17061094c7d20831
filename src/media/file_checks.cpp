#include "media/file_checks.h"

#include "port/path.h"

#include <cerrno>
#include <cstring>

std::string media_path_url(const char *path)
{
    return std::string("file:") + path;
}

const char *media_path_unreadable_at_once(const char *path)
{
    zv_path_status status;
    if (zv_path_stat(path, status) != 0)
        return std::strerror(errno);
    return status.regular ? nullptr : "not a regular file";
}

const char *media_path_unwritable_at_once(const char *path)
{
    zv_path_status status;
    if (zv_path_stat(path, status) != 0)
        return errno == ENOENT ? nullptr : std::strerror(errno);
    return status.fifo ? "a FIFO, whose open would wait for a reader" : nullptr;
}
