// The phoneaud tool end to end on the virtual sound system, as a user runs it.
#include "tool_run.h"

#include "support/child_process.h"
#include "recorder/file_size_limit.h"
#include "media/media_file.h"

#include "support/saved_environment.h"
#include "support/text_file.h"
#include "support/virtual_system.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

using tool_run::make_wav;
using tool_run::rate;
using tool_run::tool;

// Decodes a file to the end through the reader: its duration in milliseconds of samples.
long long decoded_ms(const std::string &path)
{
    // Callers get 0 when the file cannot be opened or holds no sound, so a broken recording fails
    // their lower bounds instead of stopping the test. The handle is destroyed on either path.
    media_file *file = media_file_create();
    long long frames = 0;
    // Results above 0 count as success, both here and in the decoding loop. The stream's figures
    // are read inside this branch because `sample_rate` and `channels` have no value until a file
    // is open, and both end up in a division.
    if (media_file_open(file, path.c_str(), media_file_read) > 0) {
        int bit_rate, sample_rate, channels, duration_ms, format;
        media_file_stream_info(file, &bit_rate, &sample_rate, &channels, &duration_ms, &format);
        // A frame is one sample of each channel. Format 0 takes one byte a sample, format 1 two,
        // and other values are counted as four: a mono stream in format 1 has 2 bytes a frame, so
        // a block of 1600 bytes adds 800 frames.
        const int bytes_per_frame = channels * (format == 0 ? 1 : format == 1 ? 2 : 4);
        uint8_t *data;
        int length;
        // The length comes from the decoded blocks and not from the duration the file states, so a
        // header that promises more than the file holds does not pass.
        while (media_file_decode_next(file, &data, &length) > 0)
            frames += length / bytes_per_frame;
        // From here `frames` holds milliseconds. Multiplying before dividing keeps the fraction of
        // a second: 12000 frames at 8000 Hz give 12000 * 1000 / 8000 = 1500, where dividing first
        // would give 1000.
        frames = frames * 1000 / sample_rate;
    }
    media_file_destroy(file);
    return frames;
}

// Whether `text` has the shape of `pattern`, where 9 stands for any digit and + for a sign.
bool has_shape(const std::string &text, const std::string &pattern)
{
    // Equal lengths make `pattern[i]` valid for each index of the loop below, and they rule out
    // text that goes on after a matching start.
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // A pattern's 9 and + are placeholders, and other characters must match exactly: "+99:99"
        // fits "-03:30" but not "Z". The cast is needed because `isdigit` is undefined for a
        // negative `char`.
        const bool fits = pattern[i] == '9'   ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                          : pattern[i] == '+' ? text[i] == '+' || text[i] == '-'
                                              : text[i] == pattern[i];
        if (!fits)
            return false;
    }
    return true;
}

// GoogleTest builds a new fixture for each test, so volumes, kept sound and files do not carry
// over from one test to another. Within one test they do: several tables below rely on what an
// earlier run of the tool has set.
struct Tool : testing::Test {
    virtual_system sound;
    temp_dir files;
};

} // namespace

// Checks a plain playback from both ends: what the user reads, and the samples that arrived at the
// handset, which must equal the file's one for one.
TEST_F(Tool, PlayRunsToTheEndAndTheHandsetPlaysTheFile)
{
    const std::string path = files.file("tone.wav");
    const std::vector<int16_t> samples = make_wav(path, 1.5);
    const process_result result = run_process(tool({"play", path}));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The whole of standard error is compared, so an extra warning or a piece of a live line fails
    // the test. The 1.5 s file appears as 0:01.5.
    EXPECT_EQ(result.err, "Playing " + path + " (0:01.5)\nFinished " + path + "\n") << "status goes to standard error";
    EXPECT_EQ(result.out, "");
    // Number 1 is the handset's output (`phoneaud_wave_out_1` in the device list); the system's
    // own card is number 0.
    EXPECT_EQ(to_samples16(read_wav(sound.kept_wav_path(1)).data), samples);
}

// Runs once with a WAV and once with an MP3, since both have to be finished properly after a
// signal. Decoding the file afterwards proves more than its existence would.
TEST_F(Tool, RecordStoppedByCtrlCLeavesACompleteFile)
{
    for (const char *name : {"take.wav", "take.mp3"}) {
        const std::string path = files.file(name);
        sound.set_speed(1); // the microphone delivers in real time, so the recording grows steadily
        child_process recording(tool({"record", path, "--seconds", "30"}), false);
        ASSERT_TRUE(recording.wait_for_output("Recording", seconds(10))) << recording.output();
        // The wait starts when "Recording" is printed, and the lower bound of 900 ms below leaves
        // 300 ms of it for the stream to start delivering.
        std::this_thread::sleep_for(milliseconds(1200));
        recording.signal(SIGINT);
        EXPECT_EQ(recording.wait_exit(), 130) << "128 + SIGINT, so that a shell loop stops: " << recording.output();
        EXPECT_NE(recording.output().find("Recorded " + path), std::string::npos) << recording.output();
        const long long ms = decoded_ms(path);
        EXPECT_GE(ms, 900) << name << " holds what was recorded before the stop";
        // Far above the 1.2 s waited, to allow for a slow machine, yet far below the 30 s asked
        // for: the signal ended the recording, not its time limit.
        EXPECT_LE(ms, 10000) << name;
    }
}

TEST_F(Tool, RecordForAGivenTime)
{
    const std::string path = files.file("timed.flac");
    sound.set_speed(1);
    const process_result result = run_process(tool({"record", path, "--seconds", "1", "--rate", "16000"}));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // `rfind(text, 0) == 0` tests for a prefix. The rest of the second line, with the length and
    // size of the recording, is left open here.
    EXPECT_EQ(result.err.rfind("Recording " + path + " (16000 Hz, 1 channel)\nRecorded " + path, 0), 0u) << result.err;
    EXPECT_NEAR(decoded_ms(path), 1000, 300);
}

// The expected length is the sum of the inputs, 1000 ms + 500 ms, so a join that dropped or
// repeated one of them falls outside the 50 ms of tolerance.
TEST_F(Tool, JoinWritesOneFileOfBothInputs)
{
    const std::string a = files.file("a.wav"), b = files.file("b.wav"), out = files.file("joined.wav");
    make_wav(a, 1.0);
    make_wav(b, 0.5);
    const process_result result = run_process(tool({"join", out, a, b}));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.rfind("Joined 2 files into " + out, 0), 0u) << result.err;
    EXPECT_NEAR(decoded_ms(out), 1500, 50);
}

// The two processes share nothing but the virtual sound system, so the monitor can learn of the
// change only by looking at the mixer again. The volumes must change after its first look; an
// earlier change would become its starting point and go unreported.
TEST_F(Tool, VolumeSetInOneProcessIsSeenByTheMonitorOfAnother)
{
    child_process monitor(tool({"monitor"}), false);
    ASSERT_TRUE(monitor.wait_for_output("Watching the handset", seconds(10)));
    // The monitor's first check, 2 s after its start, only notes the volumes.
    std::this_thread::sleep_for(milliseconds(2600));

    // Both values differ from the initial 32768, so speaker and wave both change, and they are the
    // two ends of the range.
    const process_result set = run_process(tool({"volume", "65535", "0"}));
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(set.out, "speaker 65535 wave 0\n");
    EXPECT_TRUE(monitor.wait_for_output("WM_PHONE_VOLUME volume speaker 65535 wave 0", seconds(8))) << monitor.output();
    monitor.signal(SIGINT);
    EXPECT_EQ(monitor.wait_exit(), 130) << "Ctrl-C ends it as it ends play and record";
}

// The handset pulled out and plugged in again while the monitor runs, in words and as objects.
TEST_F(Tool, TheMonitorShowsTheHandsetLeavingAndComingBack)
{
    // One run of the monitor: its arguments, and the text it must print when the handset goes and
    // when it returns.
    struct shown {
        std::vector<std::string> arguments;
        std::string left, arrived;
    };
    const shown cases[] = {
        {{"monitor"}, "WM_PHONE_DEVICE handset left: speaker and microphone",
         "WM_PHONE_DEVICE handset arrived: speaker and microphone"},
        {{"monitor", "--json"}, "\"message\": 2837, \"event\": \"left\", \"output\": true, \"input\": true, \"wParam\": 0, \"lParam\": 3}",
         "\"message\": 2837, \"event\": \"arrived\", \"output\": true, \"input\": true, \"wParam\": 1, \"lParam\": 3}"},
    };
    // The untouched description is kept because it is written back to plug the handset in again.
    // That also restores the starting state for the second case.
    const std::string with_handset = read_text_file(sound.description_path());
    std::string without_handset = with_handset;
    // Renames the handset wherever the description has it, for input and output alike. The loop
    // ends because the new name does not contain the old one; 16 is the length of the name
    // replaced, and the new one is as long.
    for (size_t at; (at = without_handset.find("HOLTEK USB PHONE")) != std::string::npos;)
        without_handset.replace(at, 16, "Other USB Device");
    for (const shown &expected : cases) {
        child_process monitor(tool(expected.arguments), false);
        // The monitor has to see the handset present first: a description changed before that
        // would be its starting state, and there would be no departure to report.
        std::this_thread::sleep_for(milliseconds(1000)); // the module runs
        sound.write_description(without_handset);
        EXPECT_TRUE(monitor.wait_for_output(expected.left, seconds(5))) << monitor.output();
        sound.write_description(with_handset);
        EXPECT_TRUE(monitor.wait_for_output(expected.arrived, seconds(5))) << monitor.output();
        monitor.signal(SIGINT);
        EXPECT_EQ(monitor.wait_exit(), 130) << "Ctrl-C ends it as it ends play and record";
    }
}

// Each run is a process of its own, so the rows depend on their order: the plain "mute" after
// "mute on" reads back what the process before it left in the mixer.
TEST_F(Tool, MicAndMuteReadAndSet)
{
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"mic"}, "microphone 32768\n"},
        {{"mic", "65535"}, "microphone 65535\n"},
        {{"mute"}, "mute off\n"},
        {{"mute", "on"}, "mute on\n"},
        {{"mute"}, "mute on\n"},
        {{"mute", "off"}, "mute off\n"},
    };
    for (const auto &c : cases) {
        const process_result result = run_process(tool(c.args));
        EXPECT_EQ(result.exit_code, 0) << c.args[0];
        EXPECT_EQ(result.out, c.out) << c.args[0];
    }
}

// A handset whose only playback element is its speaker's has no wave line: the speaker volume is
// shown and set all the same, and the missing line is said.
TEST_F(Tool, VolumeOnAHandsetWithoutAWaveLineShowsTheSpeaker)
{
    constexpr uint32_t handset_mixer = 1, wave_volume_control = 3;
    // The fault hits the query of one control, the wave volume, and leaves the speaker's alone.
    // This differs from the mixer fault further down, which takes the whole mixer away.
    sound.set_control_fault(handset_mixer, wave_volume_control, control_fault::query, true);
    // The order matters: the second row sets the speaker to 32767, and the third finds that value
    // again, which shows the set took effect. The 40000 given for the missing wave line does not
    // make the command fail.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"volume"}, "speaker 32768 wave none\n"},
        {{"volume", "32767", "40000"}, "speaker 32767 wave none\n"},
        {{"volume", "--json"}, "{\"speaker\": 32767, \"wave\": null, \"max\": 65535}\n"},
    };
    for (const auto &c : cases) {
        const process_result result = run_process(tool(c.args));
        EXPECT_EQ(result.exit_code, 0) << c.args.back() << ": " << result.err;
        EXPECT_EQ(result.out, c.out) << c.args.back();
        // The notice goes to standard error in the JSON case too, so standard output remains one
        // object that a program can parse.
        EXPECT_NE(result.err.find("phoneaud: volume: the device has no wave line"), std::string::npos) << result.err;
    }
    // With no mixer to open there is no speaker volume to show either, so the notice with exit
    // code 0 becomes an error with exit code 1.
    sound.set_mixer_fault(handset_mixer, mixer_fault::open, true);
    const process_result without_mixer = run_process(tool({"volume"}));
    EXPECT_EQ(without_mixer.exit_code, 1) << "no mixer at all still fails";
    EXPECT_NE(without_mixer.err.find("the device has no mixer"), std::string::npos) << without_mixer.err;
}

// Checks parts of the table instead of the whole output, since the first line goes on with the
// folder of the virtual sound system, which differs from run to run.
TEST_F(Tool, DevicesListsTheHandsetAndTheSelection)
{
    const process_result result = run_process(tool({"devices"}));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.rfind("sound system: virtual (PHONEAUD_SOUND_SYSTEM names it: the virtual sound system in ", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find("entry id     in ch    out ch   name"), std::string::npos) << result.out;
    // The columns are entry, id, input channels, output channels, name and system name. Entry and
    // id are different numbers: the handset's input is entry 2 but has id 1 among the inputs.
    EXPECT_NE(result.out.find("2     1      2        0        HOLTEK USB PHONE                 phoneaud_wave_in_1  "
                              "<- handset  <- used\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("4     0      0        2        Virtual Sound Card               phoneaud_wave_out_0\n"),
              std::string::npos)
        << result.out;
    // The system's preference and the library's choice differ on purpose in this setup, so the
    // line must name both devices.
    EXPECT_NE(result.out.find("output: the system prefers Virtual Sound Card; the library's streams would use HOLTEK USB PHONE"),
              std::string::npos)
        << result.out;
}

TEST_F(Tool, LiveLineAndKeysOnATerminal)
{
    const std::string path = files.file("long.wav");
    // At real-time speed, 20 s of sound outlast the key presses below, so an early end can come
    // only from the q.
    make_wav(path, 20);
    sound.set_speed(1);
    child_process player(tool({"play", path}), true);
    ASSERT_TRUE(player.wait_for_output("playing  0:00", seconds(10)));
    player.type(" ");
    EXPECT_TRUE(player.wait_for_output("paused", seconds(5)));
    player.type(" ");
    player.type("q");
    EXPECT_EQ(player.wait_exit(seconds(10)), 0) << "q stops long before the 20 s end";
    const std::string &shown = player.output();
    // "playing" is on the terminal before the pause as well, so the searches start at the pause;
    // otherwise the first live line would count as the resume. If "paused" was not found, this is
    // `npos` and both searches fail too.
    const size_t paused_at = shown.find("paused");
    EXPECT_NE(shown.find("playing", paused_at), std::string::npos) << "space resumes";
    EXPECT_NE(shown.find("stopped", paused_at), std::string::npos);
    // A stop by key must not be reported as the end of the file.
    EXPECT_EQ(shown.find("finished"), std::string::npos);
}

// Separates two kinds of failure: 2 for a command line the tool does not accept, 1 for a valid
// command that could not be carried out. Neither may write to standard output, which scripts read.
TEST_F(Tool, BadUsageAndFailuresGiveTheirExitCodes)
{
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string err_line; // the tool's own last line; the library's fixed texts may come before it
    } cases[] = {
        {{}, 2, ""},
        {{"frobnicate"}, 2, ""},
        {{"play"}, 2, ""},
        {{"mute", "maybe"}, 2, ""},
        {{"record", "x.wav", "--channels", "3"}, 2, ""},
        {{"play", "/nonexistent/file.wav"}, 1,
         "phoneaud: play: cannot open '/nonexistent/file.wav': No such file or directory (result -1)\n"},
        {{"volume", "70000", "1"}, 2, "phoneaud: SPEAKER WAVE: '70000' is not a volume from 0 to 65535"},
        {{"record", "/nonexistent/dir/x.mp3", "--seconds", "1"}, 1,
         "phoneaud: record: cannot record into '/nonexistent/dir/x.mp3': No such file or directory (result -1)\n"},
    };
    for (const auto &c : cases) {
        const process_result result = run_process(tool(c.args));
        const std::string what = c.args.empty() ? "(no arguments)" : c.args[0];
        EXPECT_EQ(result.exit_code, c.exit_code) << what << ": " << result.err;
        // Rows with an empty `err_line` check the exit code and standard output alone.
        if (!c.err_line.empty()) {
            // The search runs from the end to skip lines the library printed earlier. It must
            // succeed before the `substr` below, which throws when given `npos`.
            const size_t last_line = result.err.rfind("phoneaud: ");
            ASSERT_NE(last_line, std::string::npos) << what << ": " << result.err;
            // Compares as many characters as the row gives. A row ending in a newline thus fixes
            // the whole line, while the volume row fixes its beginning.
            EXPECT_EQ(result.err.substr(last_line, c.err_line.size()), c.err_line) << what;
        }
        EXPECT_EQ(result.out, "") << what;
    }
    // Asking for help counts as success, although "play" without a file is an error of usage.
    EXPECT_EQ(run_process(tool({"play", "--help"})).exit_code, 0);
}

TEST_F(Tool, APlaybackWithoutSoundFailsWithItsReason)
{
    const std::string path = files.file("tone.wav");
    make_wav(path, 1.0);
    const struct {
        const char *setting;
        std::string value;
        std::string said; // the one line of the failure, said without -v
        std::string cause; // its part that -v shows in the library's log
    } cases[] = {
        {"PHONEAUD_VIRTUAL_DIR", "/proc/nope",
         "phoneaud: play: no output device: the sound system \"virtual\" has none: virtual sound system: the "
         "directory /proc/nope cannot be used: it cannot be created",
         "the directory /proc/nope cannot be used: it cannot be created"},
        {"PHONEAUD_SOUND_SYSTEM", "alsa", "phoneaud: play: sound system \"alsa\" did not start: alsa-lib has no sound card",
         "alsa-lib has no sound card"},
    };
    for (const auto &c : cases) {
        // The variable stays set until the end of this round, so the three kinds of run below all
        // start with it, and the next row starts without it.
        const scoped_variable setting(c.setting, c.value.c_str());
        const process_result plain = run_process(tool({"play", path}));
        EXPECT_EQ(plain.exit_code, 1) << c.value;
        EXPECT_EQ(plain.out, "") << c.value;
        EXPECT_EQ(plain.err.rfind(c.said, 0), 0u) << "the cause at the default level: " << plain.err;
        EXPECT_EQ(plain.err.find("Playing"), std::string::npos) << "nothing started: " << plain.err;

        const process_result verbose = run_process(tool({"-v", "play", path}));
        EXPECT_EQ(verbose.exit_code, 1) << c.value;
        // "][" occurs between the bracketed fields of a log line, which makes it a sign of the log
        // whatever the fields contain.
        EXPECT_NE(verbose.err.find("]["), std::string::npos) << "-v adds the library's log: " << verbose.err;
        EXPECT_NE(verbose.err.find(c.cause), std::string::npos) << verbose.err;

        // A sound system that did not start has no mixer either, but saying so would send the user
        // after the wrong problem. The volume and mute commands must not give that as the reason.
        for (const std::vector<std::string> &args : {std::vector<std::string>{"volume"}, {"mute", "on"}}) {
            const process_result mixer = run_process(tool(args));
            EXPECT_EQ(mixer.exit_code, 1) << c.value;
            EXPECT_EQ(mixer.err.find("the device has no mixer"), std::string::npos)
                << "the sound system's own reason: " << mixer.err;
        }
    }
}

TEST_F(Tool, ErrorsSayWhy)
{
    const std::string wav = files.file("a.wav"), text = files.file("notes.txt"), mp3 = files.file("b.mp3");
    make_wav(wav, 0.5);
    std::ofstream(text) << "not sound\n";
    // The tool makes the MP3 itself. A failure stops the test here, because the two join cases
    // would otherwise fail for a missing file and not for its codec.
    ASSERT_EQ(run_process(tool({"record", mp3, "-d", "0.5"})).exit_code, 0);
    const std::string joined = files.file("joined.wav");
    // Zeros after the sound (sparse) that FFmpeg's WAV reader would walk for half an hour: the
    // library gives the file up within its bound, and so does the tool's look at why.
    const std::string padded = files.file("padded.wav");
    make_wav(padded, 0.5);
    // Makes the file 16 GiB long, 17179869184 bytes, without writing them. The shift is done in
    // `uintmax_t` because the result does not fit a 32-bit `int`.
    std::filesystem::resize_file(padded, uintmax_t{16} << 30);
    // A rate the virtual devices do not take.
    const std::string slow = files.file("slow.wav");
    // The file is valid, 2000 samples or half a second at 4000 Hz, so opening it succeeds and the
    // failure comes later, from the output device. Its message therefore names the device and the
    // format instead of the file.
    write_wav(slow, {1, 1, 4000, 16, to_bytes(std::vector<int16_t>(2000, 1000))});
    // The two join rows differ in the order of their inputs. With the MP3 first nothing has been
    // written when the join fails; with the WAV first the output already holds it, and the message
    // must tell the user which of the two happened.
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"play", files.file("missing.wav")}, "': No such file or directory (result -1)"},
        {{"play", files.path().string()}, "': Is a directory (result -1)"},
        {{"play", text}, "': not an audio file (result -1)"},
        {{"play", padded}, "': not an audio file (result -1)"},
        {{"play", slow}, "phoneaud: play: no sound reached the device: the output stream on \"phoneaud_wave_out_1\" (1 "
                         "channel(s), 4000 Hz) cannot open: Invalid sample rate\n"},
        {{"join", joined, mp3, wav}, "cannot join '" + mp3 + "': it is in another codec (mp3; '" + joined +
                                         "' takes pcm_s16le); no file was written"},
        {{"join", joined, wav, mp3}, "cannot join '" + mp3 + "': it is in another codec (mp3; '" + joined +
                                         "' takes pcm_s16le); '" + joined + "' holds the input before it"},
    };
    for (const auto &c : cases) {
        const process_result result = run_process(tool(c.args));
        EXPECT_EQ(result.exit_code, 1) << c.args[1];
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// A file the user may not read: root reads every file, so as root the tool runs as nobody.
TEST_F(Tool, AnUnreadableFileSaysPermissionDenied)
{
    const std::string wav = files.file("private.wav");
    make_wav(wav, 0.5);
    // Mode 0 takes read access away from the owner too, which is enough when the test runs as an
    // ordinary user.
    ASSERT_EQ(chmod(wav.c_str(), 0), 0);
    std::vector<std::string> argv = tool({"play", wav});
    // The permission bits do not hold root back, so as root the tool is started through `setpriv`
    // with another user id.
    if (geteuid() == 0) {
        // Other users need to get through the folder; without this the failure could come from the
        // folder and say nothing about the file.
        ASSERT_EQ(chmod(files.path().c_str(), 0755), 0) << "nobody reaches the folder, not the file";
        // Goes in front of the tool's own command line, which `setpriv` then runs. The groups are
        // cleared as well, so that no group of root's gives access.
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const process_result result = run_process(argv);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("cannot open '" + wav + "': Permission denied (result -1)"), std::string::npos)
        << result.err;
}

TEST_F(Tool, RecordSecondsAreSecondsOfSoundAtAnySpeed)
{
    // Speed 0 delivers sound unpaced and 4 at four times real time. A limit measured with a clock
    // would give a different length at each speed.
    for (const double speed : {0.0, 4.0}) {
        sound.set_speed(speed);
        const std::string path = files.file("limited.wav");
        const process_result result = run_process(tool({"record", path, "-d", "1.5", "-r", "16000"}));
        EXPECT_EQ(result.exit_code, 0) << result.err;
        // Exact, unlike the tolerance for the FLAC recording above: 1.5 s at 16000 Hz are 24000
        // frames, and the recording has to be cut at that frame even if the last block from the
        // device goes past it.
        EXPECT_EQ(decoded_ms(path), 1500) << "speed " << speed;
        EXPECT_NE(result.err.find("Recorded " + path + ": 0:01.5 of sound, 48.1 kB"), std::string::npos) << result.err;
    }
}

// A shell reports a process ended by signal n as 128 + n, and the tool returns the same numbers
// itself: SIGHUP is 1 and gives 129, SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
TEST_F(Tool, StopSignalsEndEveryCommandPromptlyWithTheShellsExitCode)
{
    const std::string tune = files.file("long.wav"), recorded = files.file("signalled.wav");
    make_wav(tune, 30);
    const struct {
        std::vector<std::string> args;
        const char *started; // printed once the command runs
        int signal;
        int exit_code;
    } cases[] = {
        {{"record", recorded}, "Recording", SIGINT, 130},
        {{"record", recorded}, "Recording", SIGTERM, 143},
        {{"record", recorded}, "Recording", SIGHUP, 129},
        {{"play", tune}, "Playing", SIGINT, 130},
        {{"play", tune}, "Playing", SIGTERM, 143},
        {{"monitor"}, "Watching", SIGHUP, 129},
    };
    sound.set_speed(1);
    for (const auto &c : cases) {
        // The record rows share one path. Removing the file first means the length decoded below
        // belongs to this run and not to the one before; when there is no file yet, this does
        // nothing.
        std::filesystem::remove(recorded);
        child_process command(tool(c.args), false);
        ASSERT_TRUE(command.wait_for_output(c.started, seconds(10))) << command.output();
        // Half of these 600 ms is the least that must be in a recording afterwards; the other half
        // allows for the start of the stream.
        std::this_thread::sleep_for(milliseconds(600));
        command.signal(c.signal);
        EXPECT_EQ(command.wait_exit(seconds(10)), c.exit_code) << c.args[0] << ": " << command.output();
        if (c.args[0] == "record") {
            EXPECT_NE(command.output().find("Recorded " + recorded), std::string::npos) << command.output();
            EXPECT_GE(decoded_ms(recorded), 300) << "the file is finished and holds what was recorded";
        }
    }
}

TEST_F(Tool, CommandLineAsUsersOfTheSoundToolsExpectIt)
{
    const process_result version = run_process(tool({"--version"}));
    EXPECT_EQ(version.exit_code, 0);
    // The version number itself is not compared, so a new release does not break the test.
    EXPECT_EQ(version.out.rfind("phoneaud ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find(" (library "), std::string::npos) << version.out;

    // The rows run in order against the same mixer: "-q mute" prints "mute off" because the row
    // before it switched it off. It also shows that -q does not suppress a result on standard
    // output.
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err; // a part of standard error
    } cases[] = {
        {{"--sound-system", "virtual", "volume"}, 0, "speaker 32768 wave 32768\n", ""},
        {{"volume", "--json"}, 0, "{\"speaker\": 32768, \"wave\": 32768, \"max\": 65535}\n", ""},
        {{"mute", "ON"}, 0, "mute on\n", ""},
        {{"mute", "Off"}, 0, "mute off\n", ""},
        {{"-q", "mute"}, 0, "mute off\n", ""},
        {{"frobnicate"}, 2, "", "phoneaud: unknown subcommand 'frobnicate'"},
        {{"volume", "--frobnicate"}, 2, "", "phoneaud: unknown option or argument '--frobnicate'"},
        {{}, 2, "", "phoneaud: a subcommand is required"},
    };
    for (const auto &c : cases) {
        const process_result result = run_process(tool(c.args));
        const std::string what = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(result.exit_code, c.exit_code) << what << ": " << result.err;
        EXPECT_EQ(result.out, c.out) << what;
        // An empty `err` is found at position 0 of any text, so those rows accept whatever
        // standard error holds.
        EXPECT_NE(result.err.find(c.err), std::string::npos) << what << ": " << result.err;
    }
}

TEST_F(Tool, DemoPlaysTheWholeJoinedFileAndCleansUp)
{
    for (const bool keep : {false, true}) {
        const process_result result = run_process(keep ? tool({"demo", "--keep"}) : tool({"demo"}));
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const size_t at = result.out.find("its files go to ");
        ASSERT_NE(at, std::string::npos) << result.out;
        // Takes the folder out of the sentence that names it: 16 is the length of "its files go to
        // ", and the name ends at the next space or newline. The folder's own path must therefore
        // contain no space.
        const std::string folder = result.out.substr(at + 16, result.out.find_first_of(" \n", at + 16) - at - 16);
        // Without --keep the folder must be gone once the tool has ended; with it the folder must
        // still be there.
        EXPECT_EQ(std::filesystem::exists(folder), keep) << folder;
        EXPECT_NE(result.out.find(std::string("Try: ") + PHONEAUD_TOOL_PATH + " play"), std::string::npos) << result.out;
        if (keep) {
            // The last playback is the joined file: the handset played all of it.
            EXPECT_EQ(read_wav(sound.kept_wav_path(1)).data, read_wav(folder + "/joined.wav").data);
            // With --keep the tool leaves the folder to its user, which here is the test.
            std::filesystem::remove_all(folder);
        }
    }
}

TEST_F(Tool, ARecordingThatFailsAtItsStartLeavesNoFile)
{
    // The virtual devices take no 4000 Hz stream: the file is made, then the input refused.
    for (const char *name : {"a.mp3", "a.wav"}) {
        // Both formats are tried, since the file exists before the input is opened and has to be
        // removed again in either case.
        const std::string path = files.file(name);
        const process_result result = run_process(tool({"record", path, "-d", "1", "-r", "4000"}));
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_NE(result.err.find("cannot record into '" + path + "': the input stream on \"phoneaud_wave_in_1\" "
                                  "(1 channel(s), 4000 Hz) cannot open: Invalid sample rate (result -1)"),
                  std::string::npos)
            << "which device refused which format: " << result.err;
        EXPECT_FALSE(std::filesystem::exists(path)) << name;
    }
    // Here the target already exists when the input is refused. No time limit is given because the
    // recording cannot start, so the run ends without one.
    const std::string kept = files.file("kept.wav");
    std::ofstream(kept) << "the user's own file";
    const process_result refused = run_process(tool({"record", kept, "-r", "4000"}));
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err.find("Expression"), std::string::npos) << "PortAudio's own diagnostics stay out: " << refused.err;
}

TEST_F(Tool, WithoutTheHandsetTheToolSaysWhichDeviceItUses)
{
    // Neither list has a device with the handset's name, so the tool has to fall back to the one
    // card there is.
    sound.write_description(R"({"mapper_name": "Microsoft Sound Mapper",
        "wave_in": [{"name": "Laptop Card", "channels": 2}], "wave_out": [{"name": "Laptop Card", "channels": 2}]})");
    const std::string path = files.file("tone.wav");
    make_wav(path, 0.3);
    const process_result played = run_process(tool({"play", path}));
    EXPECT_EQ(played.exit_code, 0) << played.err;
    // The full comparison also fixes the order: the user learns which device is used before the
    // playback begins, and the notice appears once.
    EXPECT_EQ(played.err, "phoneaud: no handset found; using Laptop Card\nPlaying " + path + " (0:00.3)\nFinished " +
                              path + "\n");
    // The same setup with the fallback forbidden: what was a notice becomes a failure, before
    // anything is played.
    const process_result required = run_process(tool({"--require-handset", "play", path}));
    EXPECT_EQ(required.exit_code, 1);
    EXPECT_NE(required.err.find("no handset found (--require-handset)"), std::string::npos) << required.err;
    EXPECT_EQ(required.out, "") << "nothing was played";
}

TEST_F(Tool, TheLibraryFindsItsPluginWhenReachedThroughARelativePath)
{
    const std::string path = files.file("tone.wav");
    const std::vector<int16_t> samples = make_wav(path, 0.5);
    const std::filesystem::path library(PHONEAUD_LIBRARY_PATH);
    // Starts the tool one level above the library's folder with a search path relative to it. For
    // a library at /build/lib/x.so the command changes to /build and sets LD_LIBRARY_PATH=lib, so
    // the loader is given a path that makes sense only from that working directory.
    const std::string command = "cd '" + library.parent_path().parent_path().string() + "' && LD_LIBRARY_PATH=" +
                                library.parent_path().filename().string() + " exec '" + PHONEAUD_TOOL_PATH +
                                "' play '" + path + "'";
    const process_result result = run_process({"sh", "-c", command});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // An exit code of 0 alone would not show that the sound got through; the handset's samples do.
    EXPECT_EQ(to_samples16(read_wav(sound.kept_wav_path(1)).data), samples);
}

TEST_F(Tool, LiveLineFitsTheTerminalAndSeeksWhilePausedAddUp)
{
    const std::string path = files.file(std::string(90, 'n') + ".wav"); // the line would not fit in 80 columns
    make_wav(path, 30);
    sound.set_speed(1);
    child_process player(tool({"play", path}), true);
    ASSERT_TRUE(player.wait_for_output("playing  0:00", seconds(10)));
    player.type(" ");
    // The pause must be in effect before the arrow keys are sent, as seeks during playback would
    // not test how they add up.
    ASSERT_TRUE(player.wait_for_output("paused ", seconds(5)));
    // ESC [ C is what a terminal sends for the right arrow key. Two presses move the position from
    // 0:00 to 0:10; if the second replaced the first, it would stay at 0:05.
    player.type("\x1b[C");
    player.type("\x1b[C");
    EXPECT_TRUE(player.wait_for_output("paused   0:10", seconds(5))) << "two seeks of 5 s, shown while paused";
    player.type(" ");
    // 0:11 and not 0:10, because the playback has to run for a moment from the new position. A
    // seek that was shown but not made would resume near 0:00.
    EXPECT_TRUE(player.wait_for_output("playing  0:11", seconds(5))) << "carried out on the resume, and played on: " << player.output();
    player.type("q");
    EXPECT_EQ(player.wait_exit(seconds(10)), 0);

    // Every redraw starts at the line's start and stays within 79 columns.
    std::string shown = player.output();
    // "Erase line" is four bytes that take up no column, so it is removed before the lengths are
    // measured.
    for (size_t at; (at = shown.find("\x1b[2K")) != std::string::npos;)
        shown.erase(at, 4);
    size_t start = 0;
    // A carriage return ends a piece just as a newline does, since the live line is redrawn over
    // itself. Filling the 80th column could make a terminal wrap, and the next redraw would then
    // leave the old line standing; hence 79.
    for (size_t end; (end = shown.find_first_of("\r\n", start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << shown.substr(start, end - start);
}

// With TOSTOP set, the terminal sends SIGTTOU to a background process that writes to it, which
// stops the process by default; changing the terminal's settings from the background does the
// same. The script waits with WUNTRACED, so a stopped tool is noticed, killed and reported as 90
// instead of hanging the test. The outer process keeps reading the terminal so that output cannot
// block.
TEST_F(Tool, ABackgroundRunIsNeverStoppedByTheTerminal)
{
    const std::string path = files.file("tone.wav");
    make_wav(path, 0.5);
    // A terminal with TOSTOP set, and the tool in a process group of its own: in the background.
    const char *script = R"(
import os, pty, sys, termios
pid, fd = pty.fork()
if pid == 0:
    attrs = termios.tcgetattr(0)
    attrs[3] |= termios.TOSTOP
    termios.tcsetattr(0, termios.TCSANOW, attrs)
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        os.execv(sys.argv[1], sys.argv[1:])
    _, status = os.waitpid(child, os.WUNTRACED)
    if os.WIFSTOPPED(status):
        os.kill(child, 9)
        os._exit(90)
    os._exit(os.WEXITSTATUS(status))
while True:
    try:
        if not os.read(fd, 4096):
            break
    except OSError:
        break
_, status = os.waitpid(pid, 0)
sys.exit(os.WEXITSTATUS(status))
)";
    // The recording has a length of its own, as nobody can press a key or Ctrl-C for a process in
    // the background.
    const std::vector<std::string> commands[] = {{"play", path}, {"record", files.file("background.wav"), "-d", "0.5"}};
    for (const auto &command : commands) {
        // For `python3 -c`, `sys.argv[0]` is "-c" and the arguments after the script start at 1.
        // The tool's path is therefore `argv[1]`, which the script uses both as the program and as
        // its first argument.
        std::vector<std::string> args = {"python3", "-c", script, PHONEAUD_TOOL_PATH};
        args.insert(args.end(), command.begin(), command.end());
        const process_result result = run_process(args, seconds(30));
        EXPECT_EQ(result.exit_code, 0) << command[0] << " (90: stopped by the terminal)";
    }
}

TEST_F(Tool, DashReadsStandardInputAndWritesStandardOutput)
{
    const std::string tune = files.file("tune.wav"), recorded = files.file("from-stdout.flac");
    const std::vector<int16_t> samples = make_wav(tune, 0.8);
    // `exec` replaces the shell with the tool, so the exit code and the output are the tool's own.
    const process_result played = run_process({"sh", "-c", std::string("exec '") + PHONEAUD_TOOL_PATH + "' play - < '" + tune + "'"});
    EXPECT_EQ(played.exit_code, 0) << played.err;
    EXPECT_EQ(played.err, "Playing (standard input) (a stream: no duration, no seeking)\nFinished (standard input)\n");
    EXPECT_EQ(played.out, "");
    EXPECT_EQ(to_samples16(read_wav(sound.kept_wav_path(1)).data), samples);

    // Standard output has no file name to take a format from, so -t names it; the capitals check
    // that its case does not matter.
    const process_result written = run_process(
        {"sh", "-c", std::string("exec '") + PHONEAUD_TOOL_PATH + "' record - -t FLAC -d 0.5 > '" + recorded + "'"});
    EXPECT_EQ(written.exit_code, 0) << written.err;
    // Any status text on standard output would have landed in this file and damaged it. 0.5 s at
    // 8000 Hz are 4000 frames, so the result is exact.
    EXPECT_EQ(decoded_ms(recorded), 500) << "standard output holds the recording alone";
    EXPECT_NE(written.err.find("Recorded (standard output): 0:00.5 of sound"), std::string::npos) << written.err;
}

TEST_F(Tool, RecordShowsTheMicrophonesLevelAndSaysWhenItStaysSilent)
{
    sound.set_speed(1);
    const std::string heard = files.file("heard.wav");
    {
        // Needs a terminal, because the meter is part of the live line, which is not drawn into a
        // pipe.
        child_process recording(tool({"record", heard, "-d", "1"}), true);
        EXPECT_TRUE(recording.wait_for_output(" dB", seconds(10))) << recording.output();
        EXPECT_EQ(recording.wait_exit(seconds(10)), 0);
        // The handset's tone peaks near full scale: the meter's bar is filled.
        EXPECT_NE(recording.output().find("#################"), std::string::npos) << recording.output();
        EXPECT_EQ(recording.output().find("(silent)"), std::string::npos);
    }
    // A microphone fed with silence, unpaced: the silence is counted in sound, not in time.
    sound.set_speed(0);
    // The source goes into the virtual sound system's folder, where the description below refers
    // to it by name alone. The recording made from it has the same name but lies in the test's own
    // folder, so it does not overwrite its source.
    write_wav(sound.dir() + "/quiet.wav", {1, 1, rate, 16, to_bytes(std::vector<int16_t>(rate, 0))});
    sound.write_description(R"({"wave_in": [{"name": "HOLTEK USB PHONE", "channels": 1, "source": "quiet.wav"}],
        "wave_out": [{"name": "HOLTEK USB PHONE", "channels": 1}]})");
    const process_result quiet = run_process(tool({"record", files.file("quiet.wav"), "-d", "4"}));
    // Silence is a warning and not a failure: the recording is completed and the exit code stays
    // 0.
    EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
    EXPECT_NE(quiet.err.find("phoneaud: record: the input is silent"), std::string::npos) << quiet.err;
}

TEST_F(Tool, DeviceOptionAndJsonOutputs)
{
    const std::string tune = files.file("tune.wav");
    const std::vector<int16_t> samples = make_wav(tune, 0.3);
    // Without -D the handset would be chosen. The sound must therefore turn up at output 0, and
    // the log names the same device.
    const process_result played = run_process(tool({"-vv", "-D", "system", "play", tune}));
    EXPECT_EQ(played.exit_code, 0) << played.err;
    EXPECT_EQ(to_samples16(read_wav(sound.kept_wav_path(0)).data), samples) << "the system's card played it";
    EXPECT_NE(played.err.find("the output stream on \"phoneaud_wave_out_0\" (1 channel(s), 8000 Hz) is open"),
              std::string::npos)
        << "-vv logs each stream: " << played.err;

    const process_result devices = run_process(tool({"devices", "--json"}));
    EXPECT_EQ(devices.exit_code, 0);
    EXPECT_EQ(devices.out.rfind("{\"sound_system\": \"virtual\", \"sound_system_reason\": \"PHONEAUD_SOUND_SYSTEM names it: ", 0), 0u)
        << devices.out;
    // Entry 5 is the handset's output, which has id 1 among the outputs; `selected_output` further
    // on uses the entry number, not the id.
    EXPECT_NE(devices.out.find("{\"entry\": 5, \"id\": 1, \"name\": \"HOLTEK USB PHONE\", \"system_name\": "
                               "\"phoneaud_wave_out_1\", \"input_channels\": 0, \"output_channels\": 2, \"handset\": true}"),
              std::string::npos)
        << devices.out;
    EXPECT_NE(devices.out.find("\"selected_output\": 5, \"preferred_input_change\": null"), std::string::npos);
    // Programs read this line by line, so the object has to stay on one line with a newline at its
    // end.
    EXPECT_EQ(std::count(devices.out.begin(), devices.out.end(), '\n'), 1) << "one object";

    child_process monitor(tool({"monitor", "--json"}), false);
    std::this_thread::sleep_for(milliseconds(2600)); // the first check notes the volumes
    ASSERT_EQ(run_process(tool({"volume", "1000", "2000"})).exit_code, 0);
    // The monitor reports what the mixer returns, which here is one below the 1000 and 2000 that
    // were set. Comparing with the values given to the command would fail.
    EXPECT_TRUE(monitor.wait_for_output("\"event\": \"volume\", \"speaker\": 999, \"wave\": 1999", seconds(8)))
        << monitor.output();
    monitor.signal(SIGINT);
    EXPECT_EQ(monitor.wait_exit(), 130);
    // Each object's time is ISO 8601 with the date and the zone, as a program reads it.
    const size_t object = monitor.output().find("\n{\"time\": \"");
    ASSERT_NE(object, std::string::npos) << monitor.output();
    // The 32 characters are the 29 of the time, such as 2001-02-03T04:05:06.789+01:00, and the
    // quote, comma and space after it, which show that the value ends there.
    EXPECT_TRUE(has_shape(monitor.output().substr(object + 11, 32), "9999-99-99T99:99:99.999+99:99\", "))
        << monitor.output();
}

TEST_F(Tool, ARecordingThatEndsByItselfIsAFailure)
{
    const std::string path = files.file("full.wav");
    // Declared outside the block so that the result outlives the limit, which must be lifted
    // before the checks.
    process_result result;
    {
        // The limit is set before the tool starts, since it has to apply to the tool's process. No
        // -d is given, so the full file is what ends the recording.
        const file_size_limit room(60000); // as a full disk: the recording cannot go on
        result = run_process(tool({"record", path}));
    }
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_NE(result.err.find("phoneaud: record: the recording ended by itself: the file could not take more"),
              std::string::npos)
        << result.err;
    // 60000 bytes hold about 3.7 s of 8000 Hz mono 16-bit sound, so more than a second must be
    // readable if the file was finished after the failed write.
    EXPECT_GT(decoded_ms(path), 1000) << "what was written stays";
}

TEST_F(Tool, PlayFromAStartPosition)
{
    const std::string path = files.file("ten.wav");
    const std::vector<int16_t> samples = make_wav(path, 10);
    sound.set_speed(1); // the seek is made once the output is open, while the file plays
    // Seconds with a fraction; the player goes on from the whole second at or below it.
    const process_result result = run_process(tool({"play", path, "--start", "7.5"}));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::vector<int16_t> kept = to_samples16(read_wav(sound.kept_wav_path(1)).data);
    // The file lasts 10 s and playback goes on from second 7, so 3 s or 24000 samples must follow
    // the seek.
    const size_t tail = 3 * rate;
    // Stops the test when there is too little sound, because `kept.end() - tail` below would
    // otherwise point before the start of the vector.
    ASSERT_GE(kept.size(), tail);
    // Allows up to a second, 8000 samples, from the start of the file ahead of the tail. A
    // playback that ignored --start would keep 80000 samples.
    EXPECT_LT(kept.size(), tail + rate) << "what played before the seek is a moment at most";
    // Compares from the end, because the amount played before the seek varies. The casts make the
    // offsets signed, as iterator arithmetic expects.
    EXPECT_TRUE(std::equal(kept.end() - static_cast<long>(tail), kept.end(), samples.end() - static_cast<long>(tail)))
        << "the handset played the file from 7 s to its end";
}
