// The tool on a real sound server of the test's own (PulseAudio, and PipeWire with its pulse
// server): what a user sees when the server goes away under a running command.
#include "tool_run.h"

#include "support/child_process.h"
#include "support/sound_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Servers, ToolOnASoundServer, testing::Values(server_kind::pulseaudio, server_kind::pipewire),
                         [](const testing::TestParamInfo<server_kind> &info) {
                             return info.param == server_kind::pulseaudio ? "PulseAudio" : "PipeWire";
                         });
