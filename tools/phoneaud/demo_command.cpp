// phoneaud demo: the library end to end on the (virtual) handset, saying what it does.
#include "commands.h"
#include "sample_sound.h"

#include "stop_signals.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The flush puts the heading out before the step's work starts, even when standard output is a
// pipe or a file and therefore fully buffered.
void step(const char *text)
{
    std::printf("\n== %s\n", text);
    std::fflush(stdout);
}

// Prints the line whatever the three reads return, then reports whether all of them worked.
// GetPhoneMute gives state and failure in one number: above 0 is on, 0 is off, below 0 counts as a
// failed read.
bool show_volumes(const char *when)
{
    int32_t speaker = 0, wave = 0, mic = 0;
    const int volume_result = GetPhoneVolume(&speaker, &wave);
    const int mic_result = GetMicVolume(&mic);
    const int muted = GetPhoneMute();
    std::printf("%s: speaker %d, wave %d, microphone %d, mute %s\n", when, speaker, wave, mic, muted > 0 ? "on" : "off");
    return volume_result == PHONE_OK && mic_result == PHONE_OK && muted >= 0;
}

// The demo's scratch folder, removed at the end unless it is to be kept.
class scratch_folder {
public:
    explicit scratch_folder(bool keep) : keep_(keep)
    {
        // An empty TMPDIR counts as unset: with it the folder's path would begin at the root.
        const char *base = std::getenv("TMPDIR");
        std::string name = std::string(base && *base ? base : "/tmp") + "/phoneaud-demo-XXXXXX";
        // mkdtemp replaces the X's inside the string's own buffer, so `name` holds the real path
        // afterwards. On failure `path_` stays empty, which is what run_demo tests and what keeps
        // the destructor from removing anything.
        if (mkdtemp(name.data()))
            path_ = name;
    }
    ~scratch_folder()
    {
        // With an error code, remove_all reports a failure there instead of throwing a
        // filesystem_error, which would end the process if it left a destructor.
        std::error_code ignored;
        if (!keep_ && !path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder at its own end, while the original still uses it.
    scratch_folder(const scratch_folder &) = delete;
    scratch_folder &operator=(const scratch_folder &) = delete;
    const std::string &path() const { return path_; }

private:
    bool keep_;
    std::string path_;
};

int run_steps(module_session &session, const std::string &folder, const std::string &tool_path, bool keep);

} // namespace

int run_demo(const common_options &options, const std::string &tool_path, bool keep)
{
    if (options.json)
        return refuse_json("demo");
    // Comes before the scratch folder is made: a stop signal's default action ends the process
    // without running destructors, and the folder would stay behind.
    take_over_stop_signals();
    if (const int code = apply_common_options(options); code != exit_ok)
        return code;
    scratch_folder scratch(keep);
    if (scratch.path().empty())
        return report_failure("demo: cannot create a folder for its files");
    const std::string &folder = scratch.path();
    const char *sound_system = std::getenv("PHONEAUD_SOUND_SYSTEM");
    std::printf("phoneaud demo on the %s sound system; its files go to %s%s\n", sound_system ? sound_system : "auto",
                folder.c_str(), keep ? "" : " (removed at the end; --keep keeps them)");

    step("Starting the module and declaring the handset \"HOLTEK USB PHONE\"");
    // Declared after `scratch`, so it is destroyed first: the session has ended by the time the
    // folder is removed.
    module_session session;
    if (session.start_result() != PHONE_OK)
        return report_failure("demo: the module could not be started", session.start_result());
    std::printf("The monitor thread watches the handset every 2 s while nothing plays.\n");
    return run_steps(session, folder, tool_path, keep);
}

namespace {

// Each step uses files of the earlier ones: the tune and the recording are joined, and the joined
// file is played. The first failure in playing, recording or joining returns its code; run_demo
// owns the session and the folder, so an early return needs no cleanup here.
int run_steps(module_session &session, const std::string &folder, const std::string &tool_path, bool keep)
{
    const std::string sample = folder + "/sample.wav";
    const std::string recording = folder + "/recording.wav";
    const std::string joined = folder + "/joined.wav";

    step("Playing a short tune through the handset");
    if (!write_sample_tune(sample))
        return report_failure("demo: cannot write " + sample);
    if (const int code = play_in_session(session, {sample, sample, 0}); code != exit_ok)
        return code;

    step("Recording 2 seconds from the handset's microphone");
    // The values follow the order of record_options' members: file, path, rate, channels, seconds,
    // type. A member added in between would shift them. The empty type means that none was asked
    // for.
    if (const int code = record_in_session(session, {recording, recording, sample_rate_hz, 1, 2.0, {}}); code != exit_ok)
        return code;

    step("Joining the tune and the recording without re-encoding");
    // Named variables, because `inputs` keeps only pointers into these strings; c_str() of a
    // temporary would dangle by the time of the call.
    const std::u16string joined_name = library_name(joined);
    const std::u16string sample_name = library_name(sample), recording_name = library_name(recording);
    const char16_t *inputs[] = {sample_name.c_str(), recording_name.c_str()};
    // Success is 1 here, not PHONE_OK as in the other calls.
    if (const int result = PhoneAudioCat(joined_name.c_str(), inputs, 2); result != 1)
        return report_failure("demo: joining failed", result);
    std::printf("Wrote %s\n", joined.c_str());

    step("Playing the joined file");
    if (const int code = play_in_session(session, {joined, joined, 0}); code != exit_ok)
        return code;

    step("Reading and changing the volumes");
    if (!show_volumes("now"))
        return report_failure("demo: the handset's mixer could not be read");
    // show_volumes keeps its readings to itself, so the values to restore are read again, before
    // anything is set.
    int32_t speaker = 0, wave = 0;
    GetPhoneVolume(&speaker, &wave);
    std::printf("setting speaker 40000 and wave 30000\n");
    SetPhoneVolume(40000, 30000);
    show_volumes("after");
    std::printf("(the mixer truncates: a value set may read back one less)\n");
    std::printf("putting them back\n");
    SetPhoneVolume(static_cast<uint32_t>(speaker), static_cast<uint32_t>(wave));
    show_volumes("restored");

    step("Done");
    // The joined file is named only when it outlives the run; otherwise the folder goes as
    // run_demo returns, and the hint says FILE.
    if (keep)
        std::printf("Try: %s play %s, %s monitor, %s devices\n", tool_path.c_str(), joined.c_str(), tool_path.c_str(),
                    tool_path.c_str());
    else
        std::printf("Try: %s play FILE, %s monitor, %s devices (demo --keep keeps the demo's files)\n",
                    tool_path.c_str(), tool_path.c_str(), tool_path.c_str());
    return exit_ok;
}

} // namespace
