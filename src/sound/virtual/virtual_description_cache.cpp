#include "sound/virtual/virtual_description_cache.h"

#include "port/log.h"
#include "sound/virtual/virtual_builtin_description.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr const char *description_file = "description.json";
constexpr size_t description_limit_bytes = 1 << 20;

void log_refusal(const std::string &path, const std::string &why)
{
    zv_log_line(zv_log_level::warning, "sound system", "virtual sound system: %s is refused: %s; the sound system has no devices", path.c_str(),
                   why.c_str());
}

// The line that says a directory is refused, and what serves instead; empty while none is.
std::string unusable_dir_line(const std::string &dir, const std::string &why, const std::string &instead)
{
    if (why.empty())
        return {};
    const std::string head = "virtual sound system: the directory " + dir + " cannot be used: " + why;
    if (instead.empty())
        return head + "; the sound system has no devices";
    return head + "; this process uses its own directory " + instead + " instead";
}

// The description's text. Only a regular file is read, never through a link, so that the file
// cannot make the library read (or wait on) something the directory's owner did not put there.
bool read_description_file(const zv_fd &folder, std::string &text, std::string &error)
{
    const int failure = virtual_dir_read_file(folder, description_file, description_limit_bytes, text);
    switch (failure) {
    case 0:
        return true;
    case ELOOP:
        error = "is a symbolic link";
        return false;
    case EINVAL:
        error = "is not a regular file";
        return false;
    case EFBIG:
        error = "is larger than 1 MiB";
        return false;
    default:
        error = std::string("cannot be read (") + std::strerror(failure) + ")";
        return false;
    }
}

} // namespace

bool virtual_description_cache::choose_dir(const sound_settings &settings, std::string &why)
{
    const zv_fd chosen = virtual_dir_open(settings.virtual_dir, true, why);
    if (chosen) {
        dir_ = settings.virtual_dir;
        return true;
    }
    // A default directory that someone else holds (a predictable name in a shared folder) gives
    // way to one of this process's own; a directory the user named is the user's to mend.
    std::string own_why;
    const std::string own = settings.virtual_dir_is_default ? virtual_dir_own_fallback(settings.virtual_dir, own_why) : "";
    if (own.empty()) {
        if (!own_why.empty())
            why += "; " + own_why;
        return false;
    }
    dir_ = own;
    return true;
}

zv_fd virtual_description_cache::open_dir()
{
    zv_fd folder;
    if (dir_usable_) {
        std::string why;
        folder = virtual_dir_open(dir_, false, why);
        if (!folder) {
            dir_usable_ = false;
            refused_dir_ = dir_;
            refusal_ = why;
        }
    }
    // A refusal lasts from call to call: it is logged when it appears or changes.
    sound_log_on_change("virtual directory", unusable_dir_line(refused_dir_, refusal_, dir_usable_ ? dir_ : ""));
    return folder;
}

zv_fd virtual_description_cache::refresh()
{
    const sound_settings settings = sound_read_settings();
    speed_text_ = settings.speed_text;
    if (settings.virtual_dir != configured_dir_ || !dir_usable_) {
        configured_dir_ = settings.virtual_dir;
        refused_dir_.clear();
        refusal_.clear();
        dir_usable_ = choose_dir(settings, refusal_);
        if (!refusal_.empty())
            refused_dir_ = configured_dir_;
    }
    // The directory is looked at again at every call: one that has become unusable is left.
    zv_fd folder = open_dir();
    if (!folder) {
        // Without its directory the sound system has nowhere for its state and audio files.
        stamp_.reset();
        description_.reset();
        return folder;
    }

    description_stamp stamp;
    stamp.path = dir_ + "/" + description_file;
    struct stat info {};
    if (fstatat(folder.get(), description_file, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modified_ns = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
        stamp.changed_ns = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    }
    if (stamp_ && *stamp_ == stamp)
        return folder;
    stamp_ = stamp;
    load_description(folder, stamp.path, stamp.exists);
    return folder;
}

void virtual_description_cache::load_description(const zv_fd &folder, const std::string &path, bool exists)
{
    std::string file_text;
    std::string error;
    if (exists && !read_description_file(folder, file_text, error)) {
        description_.reset();
        log_refusal(path, error);
        return;
    }
    const std::string &text = exists ? file_text : virtual_builtin_description_json();
    virtual_description description;
    if (!virtual_description_parse(text, description, error)) {
        description_.reset();
        log_refusal(exists ? path : "the built-in description", error);
        return;
    }
    description_ = std::move(description);
}
