#include "media/join_output.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_an_input(const struct stat &output, const char *const *inputs, int count)
{
    for (int i = 0; i < count; ++i) {
        struct stat input;
        if (inputs[i] && stat(inputs[i], &input) == 0 && same_file(output, input))
            return true;
    }
    return false;
}

// The file a name stands for, links followed: replacing a link's target keeps the link, as
// writing through it would. A name that does not resolve (nothing there yet) stands for itself.
std::string resolved(const char *name)
{
    char path[PATH_MAX];
    return realpath(name, path) ? std::string(path) : std::string(name);
}

// A new file of a name nobody else uses, beside `target` and hidden, with the rights a new file
// gets, or the existing target's. Empty when none can be made.
std::string create_beside(const std::string &target, const struct stat *existing)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        const std::string name = folder + "." + base + suffix + ".part";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::string();
        }
        if (existing)
            (void)fchmod(fd, existing->st_mode & 07777);
        close(fd);
        return name;
    }
    return std::string();
}

} // namespace

bool join_output_begin(join_output &out, const char *output, const char *const *inputs, int count)
{
    out = join_output{};
    out.target = resolved(output);
    struct stat status;
    const bool exists = stat(out.target.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode))
        return true; // a device or the like: nothing to replace
    out.is_an_input = exists && is_an_input(status, inputs, count);
    out.temporary = create_beside(out.target, exists ? &status : nullptr);
    // A file that is not an input is written in place where its folder takes no new file, and
    // where the new file would not be the existing one's owner's: put in its place, it would give
    // another user's file to the caller, and a sticky folder refuses that rename at the end. An
    // input may not be written in place.
    if (exists && !out.is_an_input && !out.temporary.empty()) {
        struct stat created;
        if (stat(out.temporary.c_str(), &created) != 0 || created.st_uid != status.st_uid ||
            created.st_gid != status.st_gid) {
            unlink(out.temporary.c_str());
            out.temporary.clear();
        }
    }
    return !out.temporary.empty() || !out.is_an_input;
}

const std::string &join_output_path(const join_output &out)
{
    return out.temporary.empty() ? out.target : out.temporary;
}

bool join_output_end(join_output &out, bool keep)
{
    if (out.temporary.empty())
        return true;
    const bool placed = keep && rename(out.temporary.c_str(), out.target.c_str()) == 0;
    if (!placed)
        unlink(out.temporary.c_str());
    out.temporary.clear();
    return placed || !keep;
}
