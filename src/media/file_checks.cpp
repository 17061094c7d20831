/*
 * Builds FFmpeg's file URLs and judges paths by stat alone, without opening them.
 */
#include "media/file_checks.h"

#include <cerrno>

#include <sys/stat.h>

std::string media_path_url(const char *path)
{
    return std::string("file:") + path;
}

bool media_path_readable_at_once(const char *path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

bool media_path_writable_at_once(const char *path)
{
    struct stat status;
    // A stat failure other than a missing name, such as EACCES, refuses the path.
    if (stat(path, &status) != 0)
        return errno == ENOENT;
    return !S_ISFIFO(status.st_mode);
}
