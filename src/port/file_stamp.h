// What tells one version of a file from another without reading it: its device and inode, its
// modification and status-change times (to the nanosecond) and its size. A file replaced by a
// rename has another inode and status-change time; one rewritten in place another modification
// time. Header-only, so that the project's alsa-lib plugins, which link nothing of the library,
// use it too.
#pragma once

#include <cerrno>
#include <sys/stat.h>

struct zv_file_stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    long long modified_ns = 0;
    long long changed_ns = 0;
    off_t size = 0;

    bool operator==(const zv_file_stamp &) const = default;
};

// The stamp of the file at `path`, a link followed; a missing file has a stamp that says so.
// 0, or a negative errno code when the file cannot be looked at.
inline int zv_file_stamp_at(const char *path, zv_file_stamp &stamp)
{
    stamp = zv_file_stamp{};
    struct stat status {};
    if (stat(path, &status) != 0)
        return errno == ENOENT ? 0 : -errno;
    const auto nanoseconds = [](const timespec &time) {
        return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
    };
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.modified_ns = nanoseconds(status.st_mtim);
    stamp.changed_ns = nanoseconds(status.st_ctim);
    stamp.size = status.st_size;
    return 0;
}
