#include "media/file_checks.h"

#include "port/path.h"

#include <cerrno>

std::string media_path_url(const char *path)
{
    return std::string("file:") + path;
}

bool media_path_readable_at_once(const char *path)
{
    zv_path_status status;
    return zv_path_stat(path, status) == 0 && status.regular;
}

bool media_path_writable_at_once(const char *path)
{
    zv_path_status status;
    if (zv_path_stat(path, status) != 0)
        return errno == ENOENT;
    return !status.fifo;
}
