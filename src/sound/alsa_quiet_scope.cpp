#include "sound/alsa_quiet_scope.h"

#include <dlfcn.h>

namespace {

void ignore_alsa_message(const char *, int, const char *, int, const char *, va_list) {}

// alsa-lib 1.2.8's header declares snd_lib_error_set_local outside its extern "C" block, so a
// C++ call would name a function that does not exist: it is looked up by its C name instead.
snd_local_error_handler_t set_local_error_handler(snd_local_error_handler_t handler)
{
    using setter = snd_local_error_handler_t (*)(snd_local_error_handler_t);
    static const auto set_local = reinterpret_cast<setter>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_local"));
    return set_local ? set_local(handler) : nullptr;
}

} // namespace

alsa_quiet_scope::alsa_quiet_scope() : previous_(set_local_error_handler(ignore_alsa_message)) {}

alsa_quiet_scope::~alsa_quiet_scope()
{
    set_local_error_handler(previous_);
}
