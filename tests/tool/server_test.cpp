// The tool on a real sound server of the test's own (PulseAudio, and PipeWire with its pulse
// server): what a user sees when the server goes away under a running command.
#include "tool_run.h"

#include "support/child_process.h"
#include "support/sound_server.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace {

using std::chrono::seconds;
using tool_run::tool;

struct ToolOnASoundServer : testing::TestWithParam<server_kind> {};

} // namespace

// A recording whose stream dies with its server ends as failed, long before its length, and
// keeps the sound it had.
TEST_P(ToolOnASoundServer, ARecordingWhoseServerIsKilledEndsAsFailed)
{
    if (!sound_server::installed(GetParam()))
        GTEST_SKIP() << "this sound server is not installed";
    sound_server server(GetParam());
    temp_dir files;
    const std::string path = files.file("take.wav");
    child_process recording(tool({"record", path, "-d", "10"}), false);
    ASSERT_TRUE(recording.wait_for_output("Recording ", std::chrono::seconds(10))) << recording.output();
    // A server takes a moment to deliver a new stream's first block: the server goes once a
    // second of sound is in the file.
    const auto deadline = std::chrono::steady_clock::now() + seconds(8);
    while (std::chrono::steady_clock::now() < deadline &&
           (!std::filesystem::exists(path) || std::filesystem::file_size(path) < 44u + 16000u))
        recording.wait_for_output("\x01 (read what came)", std::chrono::milliseconds(50));
    server.stop_server();
    EXPECT_EQ(recording.wait_exit(seconds(15)), 1) << "the tool ends it: " << recording.output();
    EXPECT_NE(recording.output().find("phoneaud: record: the recording ended by itself"), std::string::npos)
        << recording.output();
    EXPECT_GE(std::filesystem::file_size(path), 44u + 16000u) << "the sound before the server went away stays";
}

// A server that hangs (SIGSTOP) in the middle of a playback: a SIGTERM still ends the tool within
// the library's bound on its waits, with the exit code of the signal, as paplay ends at once.
TEST_P(ToolOnASoundServer, APlaybackEndsOnSigtermWhileTheServerHangs)
{
    if (!sound_server::installed(GetParam()))
        GTEST_SKIP() << "this sound server is not installed";
    sound_server server(GetParam());
    temp_dir files;
    const std::string path = files.file("tone.wav");
    write_tone_wav(path, 440, 8000, 10, 10000);
    child_process player(tool({"play", path}), false);
    ASSERT_TRUE(player.wait_for_output("Playing ", seconds(10))) << player.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    server.hold_server(true);
    const auto signalled = std::chrono::steady_clock::now();
    player.signal(SIGTERM);
    const int code = player.wait_exit(seconds(15));
    const auto took = std::chrono::steady_clock::now() - signalled;
    server.hold_server(false);
    EXPECT_EQ(code, 128 + SIGTERM) << player.output();
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << "the tool waited for the hung server";
}

INSTANTIATE_TEST_SUITE_P(Servers, ToolOnASoundServer, testing::Values(server_kind::pulseaudio, server_kind::pipewire),
                         [](const testing::TestParamInfo<server_kind> &info) {
                             return info.param == server_kind::pulseaudio ? "PulseAudio" : "PipeWire";
                         });
