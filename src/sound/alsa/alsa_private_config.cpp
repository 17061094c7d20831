#include "sound/alsa/alsa_private_config.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <dirent.h>

namespace {

using file_marks = std::vector<std::pair<std::string, zv_file_stamp>>;

// A path as alsa-lib expands it ("~/" is the home folder).
std::string expanded(const std::string &path)
{
    char *result = nullptr;
    if (snd_user_file(path.c_str(), &result) < 0 || !result)
        return path;
    const std::unique_ptr<char, decltype(&std::free)> owned(result, &std::free); // alsa-lib's malloc
    return owned.get();
}

void mark(const std::string &path, file_marks &marks)
{
    zv_file_stamp stamp;
    // A file that cannot be looked at is marked as missing, and reads as alsa-lib can.
    zv_file_stamp_at(path.c_str(), stamp);
    marks.emplace_back(path, stamp);
}

// A folder's mark, then one per entry in name order (a link is marked by what it points to).
void mark_folder(const std::string &path, file_marks &marks)
{
    mark(path, marks);
    DIR *folder = opendir(path.c_str());
    if (!folder)
        return;
    std::vector<std::string> names;
    while (const dirent *entry = readdir(folder))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
        mark(path + "/" + name, marks);
}

// The files that alsa-lib's configuration is read from: ALSA_CONFIG_PATH or alsa.conf, and what
// alsa.conf loads (its first hook, in its order).
file_marks marks_now()
{
    file_marks marks;
    const char *paths = std::getenv("ALSA_CONFIG_PATH");
    const std::string top_files = paths && *paths ? paths : std::string(snd_config_topdir()) + "/alsa.conf";
    for (size_t at = 0; at < top_files.size();) {
        const size_t end = std::min(top_files.find_first_of(": ", at), top_files.size());
        if (end > at)
            mark(expanded(top_files.substr(at, end - at)), marks);
        at = end + 1;
    }
    for (const char *folder : {"/var/lib/alsa/conf.d", "/usr/etc/alsa/conf.d", "/etc/alsa/conf.d"})
        mark_folder(folder, marks);
    const char *config_home = std::getenv("XDG_CONFIG_HOME");
    for (const std::string &file : {std::string("/etc/asound.conf"), std::string("/usr/etc/asound.conf"),
                                    expanded("~/.asoundrc"),
                                    (config_home && *config_home ? std::string(config_home) : expanded("~/.config")) +
                                        "/alsa/asoundrc"})
        mark(file, marks);
    return marks;
}

} // namespace

std::shared_ptr<alsa_private_config> alsa_private_config::current()
{
    // Never destroyed: the library's threads are not joined and may start an engine while the
    // process exits.
    static std::mutex &lock = *new std::mutex;
    static auto &kept = *new std::shared_ptr<alsa_private_config>;
    file_marks marks = marks_now();
    std::lock_guard guard(lock);
    if (kept && kept->top_ && kept->files_ == marks)
        return kept;
    std::shared_ptr<alsa_private_config> config(new alsa_private_config);
    if (snd_config_update_r(&config->top_, &config->update_, nullptr) < 0) {
        if (config->top_)
            snd_config_delete(config->top_);
        config->top_ = nullptr;
    }
    config->files_ = std::move(marks);
    kept = config;
    return config;
}

alsa_private_config::~alsa_private_config()
{
    if (top_)
        snd_config_delete(top_);
    if (update_)
        snd_config_update_free(update_);
}
