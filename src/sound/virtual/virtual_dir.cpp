#include "sound/virtual/virtual_dir.h"

#include "port/regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t private_mode = 0700;

std::string failure(const char *what, int error)
{
    return std::string(what) + " (" + std::strerror(error) + ")";
}

// Makes `dir` and any missing parent. A directory the user made is the user's alone: the mode
// asked of mkdir passes through the umask, so it is set again on the new directory itself.
int make_missing(const std::string &dir)
{
    // lstat sees a dangling link as present, so nothing is made through it and the later open
    // refuses it.
    struct stat info {};
    if (lstat(dir.c_str(), &info) == 0 || errno != ENOENT)
        return 0; // what is there is judged when it is opened
    const std::string::size_type slash = dir.find_last_of('/');
    // For "/a/b" the parent is "/a", whose slash is at 0, which ends the recursion.
    if (slash != std::string::npos && slash > 0) {
        const int parent = make_missing(dir.substr(0, slash));
        if (parent != 0)
            return parent;
    }
    // EEXIST means that another process made it meanwhile, or that the path ends in a slash and
    // the parent step already made it.
    if (mkdir(dir.c_str(), private_mode) != 0)
        return errno == EEXIST ? 0 : errno;
    const int made = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (made < 0)
        return errno;
    // The error is saved first, as close may change errno.
    const int error = fchmod(made, private_mode) == 0 ? 0 : errno;
    close(made);
    return error;
}

} // namespace

zv_fd virtual_dir_open(const std::string &dir, bool create, std::string &why)
{
    if (dir.empty()) {
        why = "no directory is named";
        return {};
    }
    if (create) {
        const int error = make_missing(dir);
        if (error != 0) {
            why = failure("it cannot be created", error);
            return {};
        }
    }
    zv_fd folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        const int error = errno;
        struct stat info {};
        if ((error == ENOTDIR || error == ELOOP) && lstat(dir.c_str(), &info) == 0)
            why = S_ISLNK(info.st_mode) ? "it is a symbolic link" : "it is not a directory";
        else
            why = failure("it cannot be opened", error);
        return {};
    }
    struct stat info {};
    if (fstat(folder.get(), &info) != 0) {
        why = failure("it cannot be examined", errno);
        return {};
    }
    if (info.st_uid != geteuid()) {
        why = "it belongs to user " + std::to_string(info.st_uid);
        return {};
    }
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        why = std::string("other users may write it (mode ") + mode + ")";
        return {};
    }
    return folder;
}

std::string virtual_dir_own_fallback(const std::string &refused, std::string &why)
{
    static std::mutex lock;
    // Never destroyed, as the library's threads may reach the sound system while the process exits.
    static auto &own = *new std::string;
    std::lock_guard guard(lock);
    std::string unused;
    if (!own.empty() && virtual_dir_open(own, false, unused))
        return own; // still there and still the process's own
    own.clear();
    std::string pattern = refused + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        why = failure("its own directory cannot be made", errno);
        return {};
    }
    const zv_fd made = virtual_dir_open(pattern, false, why);
    if (!made || fchmod(made.get(), private_mode) != 0)
        return {};
    own = pattern;
    return own;
}

int virtual_dir_open_file(const zv_fd &folder, const char *name, int flags, mode_t mode)
{
    return zv_open_regular_at(folder.get(), name, flags, mode);
}

int virtual_dir_read_file(const zv_fd &folder, const char *name, size_t limit_bytes, std::string &text)
{
    const zv_fd file(virtual_dir_open_file(folder, name, O_RDONLY));
    if (!file)
        return errno;
    std::string content;
    char block[4096];
    for (;;) {
        const ssize_t got = read(file.get(), block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        if (content.size() + static_cast<size_t>(got) > limit_bytes)
            return EFBIG;
        content.append(block, static_cast<size_t>(got));
    }
    text = std::move(content);
    return 0;
}
