// The phoneaud tool end to end on the virtual sound system, as a user runs it.
#include "support/child_process.h"
#include "media/media_file.h"

#include "support/virtual_system.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int rate = 8000;

std::vector<int16_t> tone_samples(double seconds_long)
{
    std::vector<int16_t> samples(static_cast<size_t>(seconds_long * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((i * 97) % 20000 - 10000);
    return samples;
}

// A mono 16-bit WAV of `seconds_long`, returning its samples.
std::vector<int16_t> make_wav(const std::string &path, double seconds_long)
{
    const std::vector<int16_t> samples = tone_samples(seconds_long);
    write_wav(path, {1, 1, rate, 16, to_bytes(samples)});
    return samples;
}

std::vector<std::string> tool(std::vector<std::string> args)
{
    args.insert(args.begin(), PHONEAUD_TOOL_PATH);
    return args;
}

// Decodes a file to the end through the reader: its duration in milliseconds of samples.
long long decoded_ms(const std::string &path)
{
    media_file *file = media_file_create();
    long long frames = 0;
    if (media_file_open(file, path.c_str(), media_file_read) > 0) {
        int bit_rate, sample_rate, channels, duration_ms, format;
        media_file_stream_info(file, &bit_rate, &sample_rate, &channels, &duration_ms, &format);
        const int bytes_per_frame = channels * (format == 0 ? 1 : format == 1 ? 2 : 4);
        uint8_t *data;
        int length;
        while (media_file_decode_next(file, &data, &length) > 0)
            frames += length / bytes_per_frame;
        frames = frames * 1000 / sample_rate;
    }
    media_file_destroy(file);
    return frames;
}

struct Tool : testing::Test {
    virtual_system sound;
    temp_dir files;
};

} // namespace

TEST_F(Tool, PlayRunsToTheEndAndTheHandsetPlaysTheFile)
{
    const std::string path = files.file("tone.wav");
    const std::vector<int16_t> samples = make_wav(path, 1.5);
    const process_result result = run_process(tool({"play", path}));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Playing " + path + " (0:01.5)\nFinished " + path + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(to_samples16(read_wav(sound.kept_wav_path(1)).data), samples);
}

TEST_F(Tool, RecordStoppedByCtrlCLeavesACompleteFile)
{
    for (const char *name : {"take.wav", "take.mp3"}) {
        const std::string path = files.file(name);
        sound.set_speed(1); // the microphone delivers in real time, so the recording grows steadily
        child_process recording(tool({"record", path, "--seconds", "30"}), false);
        ASSERT_TRUE(recording.wait_for_output("Recording", seconds(10))) << recording.output();
        std::this_thread::sleep_for(milliseconds(1200));
        recording.signal(SIGINT);
        EXPECT_EQ(recording.wait_exit(), 0) << recording.output();
        EXPECT_NE(recording.output().find("Recorded " + path), std::string::npos) << recording.output();
        const long long ms = decoded_ms(path);
        EXPECT_GE(ms, 900) << name << " holds what was recorded before the stop";
        EXPECT_LE(ms, 10000) << name;
    }
}

TEST_F(Tool, RecordForAGivenTime)
{
    const std::string path = files.file("timed.flac");
    sound.set_speed(1);
    const process_result result = run_process(tool({"record", path, "--seconds", "1", "--rate", "16000"}));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NEAR(decoded_ms(path), 1000, 300);
}

TEST_F(Tool, JoinWritesOneFileOfBothInputs)
{
    const std::string a = files.file("a.wav"), b = files.file("b.wav"), out = files.file("joined.wav");
    make_wav(a, 1.0);
    make_wav(b, 0.5);
    const process_result result = run_process(tool({"join", out, a, b}));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.rfind("Joined 2 files into " + out, 0), 0u) << result.out;
    EXPECT_NEAR(decoded_ms(out), 1500, 50);
}

TEST_F(Tool, VolumeSetInOneProcessIsSeenByTheMonitorOfAnother)
{
    child_process monitor(tool({"monitor"}), false);
    ASSERT_TRUE(monitor.wait_for_output("Watching the handset", seconds(10)));
    // The monitor's first check, 2 s after its start, only notes the volumes.
    std::this_thread::sleep_for(milliseconds(2600));

    const process_result set = run_process(tool({"volume", "65535", "0"}));
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(set.out, "speaker 65535 wave 0\n");
    EXPECT_TRUE(monitor.wait_for_output("WM_PHONE_VOLUME speaker 65535 wave 0", seconds(8))) << monitor.output();
    monitor.signal(SIGINT);
    EXPECT_EQ(monitor.wait_exit(), 0);
}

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

TEST_F(Tool, DevicesListsTheHandsetAndTheSelection)
{
    const process_result result = run_process(tool({"devices"}));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.rfind("sound system: virtual (PHONEAUD_SOUND_SYSTEM names it: the virtual sound system in ", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find("1      0        2        HOLTEK USB PHONE  <- handset"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("output: the system prefers Virtual Sound Card; the library's streams would use HOLTEK USB PHONE"),
              std::string::npos)
        << result.out;
}

TEST_F(Tool, LiveLineAndKeysOnATerminal)
{
    const std::string path = files.file("long.wav");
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
    const size_t paused_at = shown.find("paused");
    EXPECT_NE(shown.find("playing", paused_at), std::string::npos) << "space resumes";
    EXPECT_NE(shown.find("stopped", paused_at), std::string::npos);
    EXPECT_EQ(shown.find("finished"), std::string::npos);
}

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
        {{"play", "/nonexistent/file.wav"}, 1, "phoneaud: play: cannot open '/nonexistent/file.wav' (result -1)\n"},
        {{"volume", "70000", "1"}, 1, "phoneaud: volume: volumes go from 0 to 65535\n"},
        {{"record", "/nonexistent/dir/x.mp3", "--seconds", "1"}, 1, "phoneaud: record: cannot record into"},
    };
    for (const auto &c : cases) {
        const process_result result = run_process(tool(c.args));
        const std::string what = c.args.empty() ? "(no arguments)" : c.args[0];
        EXPECT_EQ(result.exit_code, c.exit_code) << what << ": " << result.err;
        if (!c.err_line.empty()) {
            const size_t last_line = result.err.rfind("phoneaud: ");
            ASSERT_NE(last_line, std::string::npos) << what << ": " << result.err;
            EXPECT_EQ(result.err.substr(last_line, c.err_line.size()), c.err_line) << what;
        }
        EXPECT_EQ(result.out, "") << what;
    }
    EXPECT_EQ(run_process(tool({"play", "--help"})).exit_code, 0);
}
