#include "tool.h"

#include <cstdio>
#include <cuchar>
#include <cstdlib>
#include <string>

void apply_common_options(const common_options &options)
{
    if (options.sound_system)
        setenv("PHONEAUD_SOUND_SYSTEM", options.sound_system->c_str(), 1);
    if (options.virtual_dir)
        setenv("PHONEAUD_VIRTUAL_DIR", options.virtual_dir->c_str(), 1);
    if (options.speed)
        setenv("PHONEAUD_VIRTUAL_SPEED", std::to_string(*options.speed).c_str(), 1);
    if (options.default_input_device)
        PhoneSetDefaultInputDevice(*options.default_input_device);
    if (options.default_output_device)
        PhoneSetDefaultOutputDevice(*options.default_output_device);
    if (options.cur_input_device)
        PhoneSetCurInputDevice(*options.cur_input_device);
    if (options.cur_output_device)
        PhoneSetCurOutputDevice(*options.cur_output_device);
}

int report_failure(const std::string &what, int result)
{
    std::fprintf(stderr, "phoneaud: %s (result %d)\n", what.c_str(), result);
    return exit_failed;
}

int report_failure(const std::string &what)
{
    std::fprintf(stderr, "phoneaud: %s\n", what.c_str());
    return exit_failed;
}

std::u16string library_name(const std::string &utf8)
{
    // The tool runs with a UTF-8 character type (main sets it), so mbrtoc16 decodes UTF-8.
    std::u16string out;
    std::mbstate_t state{};
    const char *next = utf8.data();
    const char *const end = next + utf8.size();
    while (next < end) {
        char16_t unit;
        const size_t used = std::mbrtoc16(&unit, next, static_cast<size_t>(end - next), &state);
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
            out.push_back(0xD800); // a lone surrogate: the library refuses the name
            break;
        }
        if (used != static_cast<size_t>(-3))
            next += used;
        out.push_back(unit);
    }
    return out;
}

module_session::module_session() : window_(PhoneCreateMessageWindow())
{
    if (!window_)
        return;
    initialised_ = InitPhoneAudModule(window_) == 1;
    if (!initialised_)
        return;
    start_result_ = PhoneSetDeviceProp(u"HOLTEK USB PHONE");
    if (start_result_ != PHONE_OK)
        initialised_ = false; // a refused declaration tears the context down itself
}

module_session::~module_session()
{
    if (initialised_)
        UninitPhoneAudModule();
    PhoneDestroyMessageWindow(window_);
}
