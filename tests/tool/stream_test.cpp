// "-" as a stream, through real pipes: record - writes as it records and stops cleanly when its
// reader goes away; play - takes a pipe, within a bound; neither leaves a file behind.
#include "tool_run.h"

#include "support/child_process.h"
#include "support/text_file.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using tool_run::make_wav;
using tool_run::shell;

struct ToolStream : testing::Test {
    virtual_system sound;
    temp_dir files;
    // The temporary and runtime folders the tool is given: empty again after every run.
    temp_dir scratch;

    std::string scratch_environment() const
    {
        return "export TMPDIR='" + scratch.path().string() + "' XDG_RUNTIME_DIR='" + scratch.path().string() + "'; ";
    }
    bool nothing_left() const { return std::filesystem::is_empty(scratch.path()); }
};

uint32_t little_endian32(const std::string &bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
    return value;
}

// Waits until the tool holds a file in `folder` open: the copy of its standard input is under way.
bool eventually_has_file_open(child_process &child, const std::filesystem::path &folder)
{
    // The tool says nothing while it copies: its copy's descriptor is seen under /proc.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(child.pid()) + "/fd", error)) {
            std::error_code ignored;
            if (std::filesystem::read_symlink(entry.path(), ignored).string().rfind(folder.string() + "/", 0) == 0)
                return true;
        }
        child.wait_for_output("\x01 (read what came)", std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

// The bytes reach the reader while the recording runs: a 30 s recording at real time whose
// reader takes 100 bytes ends long before its length, finished, with the shell's code for
// SIGPIPE.
TEST_F(ToolStream, RecordToAPipeWritesAsItRecordsAndEndsWhenTheReaderGoesAway)
{
    sound.set_speed(1);
    const std::string out = files.file("head.out"), err = files.file("tool.err");
    const process_result run = run_process(
        shell(scratch_environment(), "record - -d 30 2>'" + err + "'",
              " | head -c 100 > '" + out + "'; exit ${PIPESTATUS[0]}"),
        std::chrono::seconds(20));
    EXPECT_EQ(run.exit_code, 141) << read_text_file(err);
    const std::string head = read_text_file(out);
    ASSERT_EQ(head.size(), 100u);
    EXPECT_EQ(head.compare(0, 4, "RIFF"), 0);
    EXPECT_NE(read_text_file(err).find("Recorded (standard output): "), std::string::npos) << read_text_file(err);
    EXPECT_TRUE(nothing_left()) << "no temporary file stays";
}

// A reader that takes nothing never keeps a stop signal waiting.
TEST_F(ToolStream, RecordToAStalledReaderStillStopsOnASignal)
{
    sound.set_speed(1);
    // 768 kB a second: the pipe is full within a moment, and its reader never reads.
    child_process recording(shell(scratch_environment() + "exec ", "record - -r 192000 -c 2", " > >(exec sleep 12)"), false);
    ASSERT_TRUE(recording.wait_for_output("Recording (standard output)", std::chrono::seconds(10))) << recording.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    recording.signal(SIGTERM);
    EXPECT_EQ(recording.wait_exit(std::chrono::seconds(8)), 143) << recording.output();
    EXPECT_NE(recording.output().find("Recorded (standard output): "), std::string::npos) << recording.output();
    EXPECT_TRUE(nothing_left());
}

// WAV to a pipe carries the header arecord writes there: the sizes of the length asked for, or
// the largest a header can state; -t raw carries the samples alone.
TEST_F(ToolStream, RecordToAPipeGivesAStreamingWavHeaderOrRawSamples)
{
    const std::string wav = files.file("stream.wav"), raw = files.file("stream.raw"), open = files.file("open.wav");
    ASSERT_EQ(run_process(shell(scratch_environment(), "record - -d 0.5", " | cat > '" + wav + "'")).exit_code, 0);
    ASSERT_EQ(run_process(shell(scratch_environment(), "record - -t raw -d 0.5", " | cat > '" + raw + "'")).exit_code, 0);
    const std::string wav_bytes = read_text_file(wav), raw_bytes = read_text_file(raw);
    const uint32_t data_bytes = 4000 * 2; // 0.5 s of 8000 Hz mono 16-bit
    ASSERT_EQ(wav_bytes.size(), 44u + data_bytes);
    EXPECT_EQ(little_endian32(wav_bytes, 4), 36u + data_bytes) << "RIFF size";
    EXPECT_EQ(wav_bytes.compare(36, 4, "data"), 0);
    EXPECT_EQ(little_endian32(wav_bytes, 40), data_bytes);
    EXPECT_EQ(raw_bytes.size(), data_bytes);
    EXPECT_EQ(wav_bytes.substr(44), raw_bytes) << "the virtual handset's tone, the same in both";

    // Without a length: stopped by its reader, after a header that states the largest sizes.
    sound.set_speed(1);
    EXPECT_EQ(run_process(shell(scratch_environment(), "record - 2>/dev/null", " | head -c 44 > '" + open + "'; exit ${PIPESTATUS[0]}"))
                  .exit_code,
              141);
    const std::string header = read_text_file(open);
    ASSERT_EQ(header.size(), 44u);
    EXPECT_GT(little_endian32(header, 40), 0xFFFF0000u) << "the largest data size, in whole frames";
    EXPECT_TRUE(nothing_left());
}

TEST_F(ToolStream, RecordToAPipeRefusesAFormatThatCannotBeStreamed)
{
    const process_result result = run_process(shell(scratch_environment(), "record - -t m4a -d 1", " | cat > /dev/null; exit ${PIPESTATUS[0]}"));
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("phoneaud: record: -t m4a: an M4A file's index is written at its end"), std::string::npos)
        << result.err;
    EXPECT_TRUE(nothing_left());
}

TEST_F(ToolStream, PlayTakesAPipeWithinABound)
{
    const std::string tune = files.file("tune.wav");
    const std::vector<int16_t> samples = make_wav(tune, 0.6);
    const process_result played = run_process(shell(scratch_environment() + "cat '" + tune + "' | ", "play -", ""));
    EXPECT_EQ(played.exit_code, 0) << played.err;
    EXPECT_EQ(to_samples16(read_wav(sound.kept_wav_path(1)).data), samples);
    EXPECT_TRUE(nothing_left());

    // Stopped while it waits for its input: no copy is left behind either.
    {
        child_process waiting(shell(scratch_environment() + "exec ", "play - < <(sleep 30)", ""), false);
        ASSERT_TRUE(eventually_has_file_open(waiting, scratch.path())) << waiting.output();
        waiting.signal(SIGINT);
        EXPECT_EQ(waiting.wait_exit(std::chrono::seconds(10)), 130) << waiting.output();
        EXPECT_TRUE(nothing_left());
    }

    // A stream without end is refused once it passes the bound, and what it filled is removed.
    const process_result endless = run_process(shell(scratch_environment() + "cat '" + tune + "' /dev/zero | ", "play -", ""));
    EXPECT_EQ(endless.exit_code, 1);
    EXPECT_NE(endless.err.find("phoneaud: play: cannot take the sound from standard input: it holds more than 512 MiB"),
              std::string::npos)
        << endless.err;
    EXPECT_TRUE(nothing_left());
}
