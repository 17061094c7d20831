/*
 * Answers questions about names and creates, renames or removes files with direct POSIX calls,
 * keeping no state between them. A zv_path_status is a snapshot, which zv_path_same_file compares
 * without going back to the disk.
 */
#include "port/path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int zv_path_stat(const char *name, zv_path_status &status)
{
    // Cleared first, so a failed call leaves the defaults and not an earlier answer.
    status = zv_path_status{};
    struct stat info;
    if (!name || stat(name, &info) != 0)
        return -1;
    status.regular = S_ISREG(info.st_mode);
    status.fifo = S_ISFIFO(info.st_mode);
    status.folder = S_ISDIR(info.st_mode);
    status.volume = static_cast<uint64_t>(info.st_dev);
    status.index = static_cast<uint64_t>(info.st_ino);
    status.permissions = info.st_mode & 07777;
    status.owner = info.st_uid;
    status.group = info.st_gid;
    return 0;
}

bool zv_path_same_file(const zv_path_status &a, const zv_path_status &b)
{
    // Two statuses left at their defaults by failed calls compare equal too, so check both results
    // first.
    return a.volume == b.volume && a.index == b.index;
}

std::string zv_path_resolved(const char *name)
{
    char path[PATH_MAX];
    return realpath(name, path) ? std::string(path) : std::string(name);
}

int zv_path_create_new(const char *name, int permissions)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return -1;
    // The umask trims the 0666 above (022 leaves 0644) but not fchmod; a refusal here still counts
    // as success.
    if (permissions >= 0)
        (void)fchmod(fd, static_cast<mode_t>(permissions));
    close(fd);
    return 0;
}

int zv_path_replace(const char *from, const char *to)
{
    return rename(from, to) == 0 ? 0 : -1;
}

int zv_path_remove(const char *name)
{
    return unlink(name) == 0 ? 0 : -1;
}

std::string zv_runtime_dir(const char *leaf)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/" + leaf;
    return "/tmp/" + std::string(leaf) + "-" + std::to_string(getuid());
}
