#include "tool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cuchar>
#include <string>

namespace {

bool quiet_run = false;

const char *log_level_for(int verbose)
{
    return verbose >= 2 ? "info" : "warning";
}

} // namespace

bool quiet()
{
    return quiet_run;
}

void apply_common_options(const common_options &options)
{
    quiet_run = options.quiet;
    if (options.verbose > 0) {
        // An explicit PHONEAUD_LOG (a file, say) stays where the user sent it.
        setenv("PHONEAUD_LOG", "stderr", 0);
        setenv("PHONEAUD_LOG_LEVEL", log_level_for(options.verbose), 1);
    }
    if (options.sound_system)
        setenv("PHONEAUD_SOUND_SYSTEM", options.sound_system->c_str(), 1);
    if (options.virtual_dir)
        setenv("PHONEAUD_VIRTUAL_DIR", options.virtual_dir->c_str(), 1);
    if (options.speed)
        setenv("PHONEAUD_VIRTUAL_SPEED", std::to_string(*options.speed).c_str(), 1);
    if (options.device == "system") {
        PhoneSetCurInputDevice(1);
        PhoneSetCurOutputDevice(1);
    }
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

void report_notice(const std::string &what)
{
    std::fprintf(stderr, "phoneaud: %s\n", what.c_str());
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

bool check_handset(bool input, const common_options &options, const char *command)
{
    PhoneDeviceList list;
    if (PhoneGetDevices(&list) != PHONE_OK)
        return true; // the command's own call reports what is wrong
    const auto in_direction = [input](const PhoneDeviceEntry &entry) {
        return (input ? entry.input_channels : entry.output_channels) > 0 && entry.wave_id != 0xFFFFFFFFu;
    };
    bool handset_present = false;
    bool any_device = false;
    for (int i = 0; i < list.count; ++i) {
        any_device |= in_direction(list.entries[i]);
        handset_present |= in_direction(list.entries[i]) && std::strcmp(list.entries[i].name, PHONEAUD_HANDSET_NAME) == 0;
    }
    if (handset_present)
        return true;
    const char *direction = input ? "input" : "output";
    const int selected = input ? list.selected_input : list.selected_output;
    std::string used = std::string("no ") + direction + " device: the sound system has none";
    if (any_device && selected >= 0 && selected < list.count)
        used = list.entries[selected].wave_id == 0xFFFFFFFFu
                   ? std::string("the system's preferred ") + direction + " device"
                   : std::string(list.entries[selected].name);
    if (options.require_handset) {
        report_failure(std::string(command) + ": no handset found (--require-handset); the " + direction +
                       " would be " + used);
        return false;
    }
    report_notice("no handset found; using " + used);
    return true;
}

module_session::module_session() : window_(PhoneCreateMessageWindow())
{
    if (!window_)
        return;
    initialised_ = InitPhoneAudModule(window_) == 1;
    if (!initialised_)
        return;
    start_result_ = PhoneSetDeviceProp(u"" PHONEAUD_HANDSET_NAME);
    if (start_result_ != PHONE_OK)
        initialised_ = false; // a refused declaration tears the context down itself
}

module_session::~module_session()
{
    if (initialised_)
        UninitPhoneAudModule();
    PhoneDestroyMessageWindow(window_);
}

void module_session::drain_messages()
{
    PhoneMessage message;
    while (PhoneGetMessage(window_, &message, 0) == 1) {
    }
}
