// phoneaud volume, mic and mute: read or set the handset's mixer, on the 0 to 65535 scale. The
// values are checked by the parser.
#include "commands.h"
#include "library_log.h"

#include <cstdio>

namespace {

// A volume written may be stored one below the value given.
bool stored_as(int32_t read, unsigned long written)
{
    // For 32768 written, a reading of 32768 or 32767 passes, while 32766 or 32769 does not.
    return read == static_cast<int32_t>(written) || read + 1 == static_cast<int32_t>(written);
}

// The failure of a mixer call made after `mark`, with the library's reason when it gave one.
int mixer_failure(const std::string &what, long long mark, int result)
{
    const std::string cause = failure_cause(mark);
    return report_failure(with_cause(what, cause.empty() ? "the device has no mixer" : cause), result);
}

} // namespace

int run_volume(const common_options &options, const std::vector<unsigned long> &values)
{
    return with_module(options, "volume", [&](module_session &) {
        const long long mark = library_log_mark();
        if (values.size() == 2) {
            const int result = SetPhoneVolume(static_cast<uint32_t>(values[0]), static_cast<uint32_t>(values[1]));
            if (result != PHONE_OK)
                return mixer_failure("volume: could not set the volumes", mark, result);
        }
        int32_t speaker = 0, wave = 0;
        const int result = GetPhoneVolume(&speaker, &wave);
        // A volume of 0 also gives -1; only a negative value is a failed read. A handset whose
        // only playback element is its speaker's has no wave line: its speaker volume still reads.
        if (result != PHONE_OK && speaker < 0)
            return mixer_failure("volume: could not read the volumes", mark, result);
        const bool has_wave_line = wave >= 0;
        if (values.size() == 2 && (!stored_as(speaker, values[0]) || (has_wave_line && !stored_as(wave, values[1]))))
            return report_failure("volume: the mixer did not take the volumes (it reads speaker " +
                                  std::to_string(speaker) + " wave " + std::to_string(wave) + ")");
        if (!has_wave_line)
            report_notice("volume: the device has no wave line: it has a speaker volume only");
        if (options.json && has_wave_line)
            std::printf("{\"speaker\": %d, \"wave\": %d, \"max\": %d}\n", speaker, wave, GetVolumeMax());
        else if (options.json)
            std::printf("{\"speaker\": %d, \"wave\": null, \"max\": %d}\n", speaker, GetVolumeMax());
        else if (has_wave_line)
            std::printf("speaker %d wave %d\n", speaker, wave);
        else
            std::printf("speaker %d wave none\n", speaker);
        return exit_ok;
    });
}

int run_mic(const common_options &options, const std::optional<unsigned long> &value)
{
    return with_module(options, "mic", [&](module_session &) {
        const long long mark = library_log_mark();
        if (value) {
            const int result = SetMicVolume(static_cast<uint32_t>(*value));
            if (result != PHONE_OK)
                return mixer_failure("mic: could not set the microphone volume", mark, result);
        }
        int32_t volume = 0;
        const int result = GetMicVolume(&volume);
        if (result != PHONE_OK)
            return mixer_failure("mic: could not read the microphone volume", mark, result);
        if (value && !stored_as(volume, *value))
            return report_failure("mic: the mixer did not take the volume (it reads " + std::to_string(volume) + ")");
        if (options.json)
            std::printf("{\"microphone\": %d, \"max\": %d}\n", volume, GetVolumeMax());
        else
            std::printf("microphone %d\n", volume);
        return exit_ok;
    });
}

int run_mute(const common_options &options, const std::optional<std::string> &value)
{
    return with_module(options, "mute", [&](module_session &) {
        const long long mark = library_log_mark();
        const bool switch_on = value && *value == "on"; // the parser gives "on" or "off" whatever the case typed
        if (value)
            MutePhone(switch_on ? 1 : 0);
        const int muted = GetPhoneMute();
        if (muted < 0)
            return mixer_failure("mute: could not read the mute switch", mark, muted);
        if (value && (muted != 0) != switch_on)
            return report_failure(std::string("mute: the mute switch did not switch ") + (switch_on ? "on" : "off"));
        if (options.json)
            std::printf("{\"mute\": %s}\n", muted ? "true" : "false");
        else
            std::printf("mute %s\n", muted ? "on" : "off");
        return exit_ok;
    });
}
