/*
 * Turns the parsed options into environment variables and library device settings, words the
 * failures printed on standard error, and ties the start and stop of the module to one object's
 * lifetime. with_module runs apply_common_options before it builds a module_session, so the
 * settings are in force when the module starts. To explain a failure, a caller takes a log mark
 * before a library call and afterwards asks for what was logged since that mark.
 */
#include "tool.h"

#include "library_log.h"
#include "safe_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cuchar>
#include <memory>
#include <string>

namespace {

bool quiet_run = false;

const char *log_level_for(int verbose)
{
    // Called for a count of 1 or more: 1 gives "warning", 2 and above give "info".
    return verbose >= 2 ? "info" : "warning";
}

// The names PHONEAUD_SOUND_SYSTEM takes (empty: auto).
bool known_sound_system(const std::string &name)
{
    // The match is exact, so "ALSA" is refused where "alsa" passes.
    for (const char *known : {"", "auto", "pulse", "alsa", "virtual"})
        if (name == known)
            return true;
    return false;
}

} // namespace

bool quiet()
{
    return quiet_run;
}

int apply_common_options(const common_options &options)
{
    quiet_run = options.quiet;
    if (options.verbose > 0) {
        // An explicit PHONEAUD_LOG (a file, say) stays where the user sent it.
        setenv("PHONEAUD_LOG", "stderr", 0);
        // The last argument 1 replaces a level already in the environment, whereas the destination
        // above is only a default.
        setenv("PHONEAUD_LOG_LEVEL", log_level_for(options.verbose), 1);
    } else {
        keep_library_log();
    }
    if (options.sound_system)
        setenv("PHONEAUD_SOUND_SYSTEM", options.sound_system->c_str(), 1);
    // Read back from the environment, so a value inherited from the shell is checked just like one
    // given as an option.
    const char *sound_system = std::getenv("PHONEAUD_SOUND_SYSTEM");
    if (sound_system && !known_sound_system(sound_system)) {
        report_notice("PHONEAUD_SOUND_SYSTEM " + json_string(sound_system) +
                      " is not a known sound system (auto, pulse, alsa or virtual)");
        return exit_usage;
    }
    if (options.virtual_dir)
        setenv("PHONEAUD_VIRTUAL_DIR", options.virtual_dir->c_str(), 1);
    // std::to_string writes six decimals: 1.5 becomes "1.500000", and finer digits are rounded
    // away.
    if (options.speed)
        setenv("PHONEAUD_VIRTUAL_SPEED", std::to_string(*options.speed).c_str(), 1);
    // Comes before the cur_input_device and cur_output_device settings below, so that those
    // override it for their own direction.
    if (options.device == "system") {
        PhoneSetCurInputDevice(1);
        PhoneSetCurOutputDevice(1);
    }
    // Both calls are made even without an option; skipping them would leave the library's own
    // initial settings in force.
    PhoneSetDefaultInputDevice(options.default_input_device.value_or(leave_system_preference));
    PhoneSetDefaultOutputDevice(options.default_output_device.value_or(leave_system_preference));
    if (options.cur_input_device)
        PhoneSetCurInputDevice(*options.cur_input_device);
    if (options.cur_output_device)
        PhoneSetCurOutputDevice(*options.cur_output_device);
    return exit_ok;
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

int refuse_json(const char *command)
{
    report_notice(std::string(command) + ": --json: this command prints no JSON (volume, mic, mute, monitor and "
                                         "devices do)");
    return exit_usage;
}

std::string failure_cause(long long log_mark)
{
    const std::string logged = library_log_reason(log_mark);
    if (!logged.empty())
        return shown_text(logged);
    // make_unique zeroes the list, so the sound_system[0] test reads 0 if the call fills in no
    // name.
    const auto list = std::make_unique<PhoneDeviceList>();
    list->size = sizeof *list;
    if (PhoneGetDevices(list.get()) != PHONE_OK && list->sound_system[0])
        return "sound system " + json_string(list->sound_system) + " did not start: " + shown_text(list->sound_system_reason);
    // A query that succeeds now says nothing about the earlier failure; with_cause then leaves out
    // the colon.
    return {};
}

std::string with_cause(const std::string &what, const std::string &cause)
{
    return cause.empty() ? what : what + ": " + cause;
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
        // -1 is an invalid sequence and -2 a character cut short by the end of the name, such as a
        // final lone byte 0xC3.
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
            out.push_back(0xD800); // a lone surrogate: the library refuses the name
            break;
        }
        // -3 hands out a unit held in `state` and consumes no bytes, so `next` must stay where it
        // is.
        if (used != static_cast<size_t>(-3))
            next += used;
        out.push_back(unit);
    }
    return out;
}

bool check_handset(bool input, const common_options &options, const char *command)
{
    const auto list = std::make_unique<PhoneDeviceList>();
    list->size = sizeof *list;
    // Taken before the query, so that lines the query itself logs count as its reason.
    const long long log_mark = library_log_mark();
    if (PhoneGetDevices(list.get()) != PHONE_OK) {
        report_failure(std::string(command) + ": sound system " + json_string(list->sound_system) +
                       " did not start: " + shown_text(list->sound_system_reason));
        return false;
    }
    const auto in_direction = [input](const PhoneDeviceEntry &entry) {
        return (input ? entry.input_channels : entry.output_channels) > 0 && entry.wave_id != 0xFFFFFFFFu;
    };
    bool handset_present = false;
    bool any_device = false;
    for (int i = 0; i < list->count; ++i) {
        any_device |= in_direction(list->entries[i]);
        // Name and direction must match on the same entry: a handset entry with output channels
        // only does not satisfy an input command.
        handset_present |= in_direction(list->entries[i]) && std::strcmp(list->entries[i].name, PHONEAUD_HANDSET_NAME) == 0;
    }
    // The list keeps the handset's entries however many others the sound system lists.
    const int selected_entry = input ? list->selected_input : list->selected_output;
    if (handset_present)
        return true;
    const std::string direction = input ? "input" : "output";
    if (!any_device) {
        // The sound system started without devices: its log line says why (a folder it cannot
        // use). The module's own threads may have met it first, earlier in the run.
        std::string cause = library_log_reason(log_mark);
        if (cause.empty())
            cause = library_log_reason(library_log_start);
        report_failure(with_cause(std::string(command) + ": no " + direction + " device: the sound system " +
                                      json_string(list->sound_system) + " has none",
                                  shown_text(cause)));
        // Having no device at all fails the command even without --require-handset.
        return false;
    }
    // This wording stands when the selected index lies outside the list, -1 for example, or its
    // entry has the wave_id that in_direction rejects.
    std::string used = "the system's preferred " + direction + " device";
    if (selected_entry >= 0 && selected_entry < list->count && list->entries[selected_entry].wave_id != 0xFFFFFFFFu)
        used = shown_text(list->entries[selected_entry].name);
    if (options.require_handset) {
        report_failure(std::string(command) + ": no handset found (--require-handset); the " + direction +
                       " would be " + used);
        return false;
    }
    report_notice("no handset found; using " + used);
    return true;
}

// Starts in three steps and stops at the first that fails. start_result_ keeps its initial
// PHONE_ERROR_FAILED unless the last step is reached, whose result replaces it.
module_session::module_session() : window_(PhoneCreateMessageWindow())
{
    if (!window_)
        return;
    initialised_ = InitPhoneAudModule(window_) == 1;
    if (!initialised_)
        return;
    // The empty u"" literal joins with the narrow macro into one UTF-16 string, so the same name
    // serves here and in check_handset's strcmp.
    start_result_ = PhoneSetDeviceProp(u"" PHONEAUD_HANDSET_NAME);
    if (start_result_ != PHONE_OK)
        initialised_ = false; // a refused declaration tears the context down itself
}

module_session::~module_session()
{
    // The module goes down before the window it was started with. The flag is false after a failed
    // start, so nothing is torn down twice.
    if (initialised_)
        UninitPhoneAudModule();
    PhoneDestroyMessageWindow(window_);
}

void module_session::drain_messages()
{
    PhoneMessage message;
    // Any result other than 1 ends the loop, and each message overwrites the one before.
    while (PhoneGetMessage(window_, &message, 0) == 1) {
    }
}
