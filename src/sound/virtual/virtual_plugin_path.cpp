#include "sound/virtual/virtual_plugin_path.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

constexpr const char *plugin_file = "libasound_module_pcm_phoneaud_virtual.so";

bool is_file(const std::string &path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The absolute path of the mapped file that holds `address`, as the kernel names it. dladdr gives
// the name the module was loaded by, which is relative when it came through a relative
// LD_LIBRARY_PATH, and alsa-lib takes a relative plugin path as one inside its own folder.
std::string mapped_file_holding(const void *address)
{
    std::FILE *maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return {};
    const auto target = reinterpret_cast<uintptr_t>(address);
    std::string path;
    char line[4096];
    while (path.empty() && std::fgets(line, sizeof line, maps)) {
        uintptr_t start = 0, end = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR, &start, &end) != 2 || target < start || target >= end)
            continue;
        // "start-end perms offset device inode   /path": only the path holds a slash.
        if (const char *slash = std::strchr(line, '/'))
            path.assign(slash, std::strcspn(slash, "\n"));
        break;
    }
    std::fclose(maps);
    return path;
}

// The folder of the module (the library, or a program it is linked into) that holds this code.
std::string own_module_folder()
{
    const void *own_code = reinterpret_cast<const void *>(&virtual_plugin_path);
    std::string module = mapped_file_holding(own_code);
    Dl_info info{};
    if (module.empty() && dladdr(own_code, &info) != 0 && info.dli_fname && info.dli_fname[0] == '/')
        module = info.dli_fname;
    const size_t slash = module.rfind('/');
    return slash == std::string::npos ? std::string() : module.substr(0, slash);
}

} // namespace

std::string virtual_plugin_path()
{
    // The module that holds this code stays where it was mapped while the code runs: its folder is
    // looked up (a walk of the process's mappings) once, not at every engine start. Never
    // destroyed: the library's threads are not joined and may start the engine while the process
    // exits.
    static const std::string &beside = *new std::string(own_module_folder());
    std::string candidates[] = {
        beside.empty() ? std::string() : beside + "/" + plugin_file,
        beside.empty() ? std::string() : beside + "/phoneaud/" + plugin_file,
        std::string(PHONEAUD_INSTALLED_PLUGIN_DIR "/") + plugin_file,
#ifdef PHONEAUD_BUILD_PLUGIN_DIR
        std::string(PHONEAUD_BUILD_PLUGIN_DIR "/") + plugin_file,
#endif
    };
    for (std::string &candidate : candidates)
        if (!candidate.empty() && is_file(candidate))
            return std::move(candidate);
    return {};
}
