#include "sound/alsa/asoundrc_file.h"

#include "port/owned_fd.h"
#include "port/regular_file.h"
#include "sound/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <climits>
#include <cstring>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *lock_suffix = ".phoneaud.lock";
constexpr const char *temp_infix = ".phoneaud-";
constexpr int temp_random_chars = 6;
constexpr int link_hops_limit = 40;     // as the kernel's own
constexpr int rewrite_attempts = 8;     // reads of a file that keeps changing under the rewrite
constexpr int carry_passes_limit = 40;  // looks at the replaced file for what was appended late
// A writer that opened the file before the rename writes within microseconds of its open on an
// idle machine; a loaded or instrumented one was seen to take over 1 ms. 40 pauses: 200 ms for a
// writer to let the replaced file go.
constexpr std::chrono::milliseconds carry_pause{5};
constexpr mode_t new_file_mode = 0644; // as a text editor makes it: other programs read it

asoundrc_outcome refused(int error, std::string why)
{
    return {error, std::move(why)};
}

asoundrc_outcome failed(int error, const std::string &what)
{
    return {error, what + ": " + std::strerror(error)};
}

std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string owned_by(uid_t owner)
{
    return "belongs to user " + std::to_string(owner) + ", not to the effective user " + std::to_string(geteuid());
}

// The file that a write to `path` reaches: `path` itself, or the end of its chain of symbolic
// links (which need not exist yet).
struct write_target {
    std::string folder;
    std::string name;
    bool through_link = false;
};

asoundrc_outcome resolve(const std::string &path, write_target &target)
{
    std::string current = path;
    for (int hops = 0;; ++hops) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT)
                return failed(errno, current);
            break;
        }
        if (!S_ISLNK(status.st_mode))
            break;
        if (hops == link_hops_limit)
            return failed(ELOOP, path);
        char link[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), link, sizeof link - 1);
        if (length < 0)
            return failed(errno, current);
        const std::string to(link, static_cast<size_t>(length));
        current = to.front() == '/' ? to : folder_of(current) + "/" + to;
        target.through_link = true;
    }
    target.folder = folder_of(current);
    target.name = name_of(current);
    if (target.name.empty() || target.name == "." || target.name == "..")
        return refused(EINVAL, current + " names no file");
    return {};
}

// Under the lock no live writer has a temporary: those there are a killed writer's.
void remove_stale_temporaries(int folder, const std::string &name)
{
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            close(listing);
        return;
    }
    const std::string prefix = name + temp_infix;
    while (const dirent *entry = readdir(entries)) {
        struct stat status {};
        if (zv_is_temp_name(entry->d_name, prefix, temp_random_chars) &&
            fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == geteuid())
            unlinkat(folder, entry->d_name, 0);
    }
    closedir(entries);
}

bool read_from(int fd, off_t offset, std::string &text)
{
    char block[1 << 16];
    for (;;) {
        const ssize_t got = pread(fd, block, sizeof block, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(block, static_cast<size_t>(got));
        offset += got;
    }
}

// Whether the file named `name` is still the one `old` read as `text` (or, with no `old`, still
// missing): anything else means another program changed it since.
bool unchanged(int folder, const std::string &name, const zv_fd &old, const struct stat &read_status,
               const std::string &text)
{
    struct stat now {};
    const bool named = fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!old)
        return !named && errno == ENOENT;
    if (!named || now.st_dev != read_status.st_dev || now.st_ino != read_status.st_ino)
        return false;
    std::string start;
    char block[1 << 16];
    while (start.size() < text.size()) {
        const ssize_t got = pread(old.get(), block, std::min(sizeof block, text.size() - start.size()),
                                  static_cast<off_t>(start.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        start.append(block, static_cast<size_t>(got));
    }
    return start == text; // what was appended after it is carried over after the rename
}

// Whether an open file anywhere holds `fd`'s file for writing: a read lease is granted only while
// none does (fcntl(2)), and is given back at once. None where leases are not to be had (a file
// system without them). Asked of the replaced file, which has no name since the rename, the
// answer stays true only while a writer that opened it before keeps it open. An open that had
// found the file by its name before the rename may still arrive: if it did so in the moment the
// lease is held, the lease's break would signal this process, as SIGURG (which a process that
// does not ask for it ignores), not as SIGIO (which would end it).
std::optional<bool> held_for_writing(int fd)
{
    if (fcntl(fd, F_SETSIG, SIGURG) != 0)
        return std::nullopt;
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN)
        return true;
    return std::nullopt;
}

// A writer that opened the file before the rename appends to the replaced file: what lands
// there after `from` belongs at the end of the new one, `renamed`. The replaced file is looked at
// until no writer has held it at two looks a pause apart, the second finding nothing new (what
// the writers wrote before they let go is then all there is; the pause is for an open that was
// on its way at the rename); where that cannot be asked, until it has stayed as it was for a
// pause, as such a writer writes just after its open. A writer that keeps it open beyond the
// passes loses what it writes later.
void carry_appended(int folder, const std::string &name, const zv_fd &old, off_t from, const struct stat &renamed)
{
    bool let_go_before = false;
    for (int pass = 0; pass < carry_passes_limit; ++pass) {
        const std::optional<bool> held = held_for_writing(old.get()); // asked before the read
        std::string appended;
        if (!read_from(old.get(), from, appended))
            return;
        if (!appended.empty()) {
            const zv_fd file(zv_open_regular_at(folder, name.c_str(), O_WRONLY | O_APPEND, 0));
            struct stat status {};
            if (!file || fstat(file.get(), &status) != 0 || status.st_ino != renamed.st_ino ||
                status.st_dev != renamed.st_dev || zv_write_all(file.get(), appended) != 0)
                return;
            from += static_cast<off_t>(appended.size());
        }
        const bool let_go = held == false;
        if ((let_go && let_go_before && appended.empty()) || (!held && appended.empty() && pass > 0))
            return;
        let_go_before = let_go;
        std::this_thread::sleep_for(carry_pause);
    }
}

// Writes `text` into a new temporary beside the file (its name into `temporary`), with the owner,
// group and mode the file has (`old_status`, or none for a new file), through to the disk.
asoundrc_outcome write_temporary(int folder, const std::string &name, const std::string &text,
                                 const struct stat *old_status, std::string &temporary)
{
    const zv_fd file(zv_create_temp_at(folder, name + temp_infix, temp_random_chars, temporary));
    if (!file) {
        temporary.clear(); // the name tried last may be someone else's
        return failed(errno, "a new file beside " + name);
    }
    struct stat made {};
    int error = zv_write_all(file.get(), text);
    if (error == 0 && fstat(file.get(), &made) != 0)
        error = errno;
    if (error == 0 && old_status && (made.st_uid != old_status->st_uid || made.st_gid != old_status->st_gid) &&
        fchown(file.get(), old_status->st_uid, old_status->st_gid) != 0) {
        const int refusal = errno;
        return refused(refusal, "its owner and group (" + std::to_string(old_status->st_uid) + ":" +
                                    std::to_string(old_status->st_gid) + ") cannot be kept: " + std::strerror(refusal));
    }
    if (error == 0 && fchmod(file.get(), old_status ? old_status->st_mode & 07777 : new_file_mode) != 0)
        error = errno;
    if (error == 0 && fsync(file.get()) != 0)
        error = errno;
    return error == 0 ? asoundrc_outcome{} : failed(error, "the new text");
}

} // namespace

asoundrc_outcome asoundrc_update(const std::string &path, const asoundrc_rewrite &rewrite)
{
    const uid_t user = geteuid();
    const std::string home = folder_of(path);
    struct stat status {};
    if (stat(home.c_str(), &status) != 0)
        return failed(errno, home);
    // As ssh and git do: a folder that another user controls holds whatever that user planted.
    if (status.st_uid != user)
        return refused(EPERM, "the folder " + home + " " + owned_by(status.st_uid));

    write_target target;
    if (asoundrc_outcome resolved = resolve(path, target); resolved.error != 0)
        return resolved;
    const zv_fd folder(open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || fstat(folder.get(), &status) != 0)
        return failed(errno, target.folder);
    if (target.through_link && status.st_uid != user)
        return refused(EPERM, "the link's target folder " + target.folder + " " + owned_by(status.st_uid));

    const zv_fd lock(zv_open_regular_at(folder.get(), (target.name + lock_suffix).c_str(), O_RDWR | O_CREAT, 0600));
    if (!lock)
        return failed(errno, target.folder + "/" + target.name + lock_suffix);
    if (!sound_lock_file(lock.get(), LOCK_EX))
        return errno == EWOULDBLOCK ? refused(ETIMEDOUT, target.folder + "/" + target.name + lock_suffix +
                                                             " stayed locked by another process for " +
                                                             std::to_string(sound_file_lock_bound.count()) + " ms")
                                    : failed(errno, target.name + lock_suffix);
    remove_stale_temporaries(folder.get(), target.name);

    const std::string where = target.folder + "/" + target.name;
    for (int attempt = 0; attempt < rewrite_attempts; ++attempt) {
        const zv_fd old(zv_open_regular_at(folder.get(), target.name.c_str(), O_RDONLY, 0));
        if (!old && errno != ENOENT)
            return errno == EINVAL ? refused(EINVAL, where + " is not a regular file") : failed(errno, where);
        struct stat read_status {};
        std::string text;
        if (old) {
            if (fstat(old.get(), &read_status) != 0 || !read_from(old.get(), 0, text))
                return failed(errno, where);
            if (read_status.st_nlink > 1)
                return refused(EMLINK, where + " has " + std::to_string(read_status.st_nlink) +
                                           " names (hard links), which replacing it would part");
            if (target.through_link && read_status.st_uid != user)
                return refused(EPERM, "the link's target " + where + " " + owned_by(read_status.st_uid));
        }
        std::string why;
        const std::optional<std::string> changed = rewrite(text, why);
        if (!changed)
            return refused(EINVAL, where + ": " + why);
        if (*changed == text)
            return {};

        std::string temporary;
        asoundrc_outcome written = write_temporary(folder.get(), target.name, *changed, old ? &read_status : nullptr,
                                                   temporary);
        if (written.error == 0 && !unchanged(folder.get(), target.name, old, read_status, text)) {
            unlinkat(folder.get(), temporary.c_str(), 0);
            continue; // read it again as it is now
        }
        struct stat renamed {};
        if (written.error == 0 && (fstatat(folder.get(), temporary.c_str(), &renamed, AT_SYMLINK_NOFOLLOW) != 0 ||
                                   renameat(folder.get(), temporary.c_str(), folder.get(), target.name.c_str()) != 0))
            written = failed(errno, where);
        if (written.error != 0) {
            if (!temporary.empty())
                unlinkat(folder.get(), temporary.c_str(), 0);
            return written;
        }
        if (old)
            carry_appended(folder.get(), target.name, old, static_cast<off_t>(text.size()), renamed);
        fsync(folder.get());
        return {};
    }
    return refused(EAGAIN, where + " kept changing while it was rewritten");
}
