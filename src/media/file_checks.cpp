#include "media/file_checks.h"

#include "port/path.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include "port/owned_fd.h"

#include <fcntl.h>
#endif

std::string media_path_url(const char *path)
{
    return std::string("file:") + path;
}

const char *media_path_unreadable_at_once(const char *path)
{
    zv_path_status status;
    if (zv_path_stat(path, status) != 0)
        return std::strerror(errno);
    if (status.folder)
        return std::strerror(EISDIR);
    if (!status.regular)
        return "not a regular file";
#ifndef _WIN32
    // Only a regular file is opened (a device's open may act), and without waiting, as the
    // reader will open it: a file its user may not read says so before FFmpeg is asked.
    const zv_fd file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return std::strerror(errno);
#endif
    return nullptr;
}

const char *media_path_unwritable_at_once(const char *path)
{
    zv_path_status status;
    if (zv_path_stat(path, status) != 0)
        return errno == ENOENT ? nullptr : std::strerror(errno);
    return status.fifo ? "a FIFO, whose open would wait for a reader" : nullptr;
}
