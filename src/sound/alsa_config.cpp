#include "sound/alsa_config.h"

#include <alsa/asoundlib.h>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

constexpr const char *plugin_file = "libasound_module_pcm_phoneaud_virtual.so";

void ignore_alsa_message(const char *, int, const char *, int, const char *, va_list) {}

// alsa-lib 1.2.8's header declares snd_lib_error_set_local outside its extern "C" block, so a
// C++ call would name a function that does not exist: it is looked up by its C name instead.
snd_local_error_handler_t set_local_error_handler(snd_local_error_handler_t handler)
{
    using setter = snd_local_error_handler_t (*)(snd_local_error_handler_t);
    static const auto set_local = reinterpret_cast<setter>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_local"));
    return set_local ? set_local(handler) : nullptr;
}

bool is_file(const std::string &path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The folder of the module (the library, or a program it is linked into) that holds this code.
std::string own_module_folder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&alsa_virtual_plugin_path), &info) == 0 || !info.dli_fname)
        return {};
    const std::string module = info.dli_fname;
    const size_t slash = module.rfind('/');
    return slash == std::string::npos ? std::string() : module.substr(0, slash);
}

} // namespace

alsa_quiet_scope::alsa_quiet_scope() : previous_(set_local_error_handler(ignore_alsa_message)) {}

alsa_quiet_scope::~alsa_quiet_scope()
{
    set_local_error_handler(previous_);
}

std::string alsa_virtual_plugin_path()
{
    const std::string beside = own_module_folder();
    std::string candidates[] = {
        beside.empty() ? std::string() : beside + "/" + plugin_file,
        beside.empty() ? std::string() : beside + "/phoneaud/" + plugin_file,
        std::string(PHONEAUD_INSTALLED_PLUGIN_DIR "/") + plugin_file,
        std::string(PHONEAUD_BUILD_PLUGIN_DIR "/") + plugin_file,
    };
    for (std::string &candidate : candidates)
        if (!candidate.empty() && is_file(candidate))
            return std::move(candidate);
    return {};
}
