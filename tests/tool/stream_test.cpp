// "-" as a stream, through real pipes: record - writes as it records and stops cleanly when its
// reader goes away; play - plays a pipe as its sound arrives; neither leaves a file behind.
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

// play - reads standard input as a stream: from a pipe whose producer pauses it starts before the
// producer is done and plays every sample from the first; a producer that stops early ends the
// playback after what it gave; what is no sound fails with the reason;
// --start, which needs a seek, is refused; and nothing is ever left behind.
TEST_F(ToolStream, PlayTakesAPipeAsAStream)
{
    // The handset plays 4 times as fast as real time: the 5 s of sound before the producer's
    // 2.5 s pause play in 1.25 s, and the playback then waits for the rest.
    sound.set_speed(4);
    const std::string tune = files.file("tune.wav");
    const std::vector<int16_t> samples = make_wav(tune, 7.0);
    // 80 KB, past what FFmpeg looks ahead in a WAV stream (64 KiB), behind the 44-byte header.
    {
        const std::string resumed = files.file("resumed");
        child_process slow(shell(scratch_environment() + "{ head -c 80044 '" + tune + "'; sleep 2.5; touch '" + resumed +
                                     "'; tail -c +80045 '" + tune + "'; } | ",
                                 "play -", ""),
                           false);
        ASSERT_TRUE(slow.wait_for_output("Playing (standard input) (a stream: no duration, no seeking)",
                                         std::chrono::seconds(10)))
            << slow.output();
        EXPECT_FALSE(std::filesystem::exists(resumed)) << "the playback starts while the producer still pauses";
        EXPECT_EQ(slow.wait_exit(std::chrono::seconds(20)), 0) << slow.output();
    }
    EXPECT_EQ(to_samples16(read_wav(sound.kept_wav_path(1)).data), samples);
    EXPECT_TRUE(nothing_left());

    // Stopped while it waits for its producer's first byte.
    {
        child_process waiting(shell(scratch_environment() + "exec ", "play - < <(sleep 30)", ""), false);
        EXPECT_FALSE(waiting.wait_for_output("Playing", std::chrono::milliseconds(500))) << waiting.output();
        waiting.signal(SIGINT);
        EXPECT_EQ(waiting.wait_exit(std::chrono::seconds(10)), 130) << waiting.output();
        EXPECT_TRUE(nothing_left());
    }
}

TEST_F(ToolStream, PlayOfAStreamEndsWithItsSoundOrFailsWithTheReason)
{
    const std::string tune = files.file("tune.wav");
    const std::vector<int16_t> samples = make_wav(tune, 0.6);
    // A producer that stops before the length the header gives: what came, and the end.
    const process_result cut = run_process(shell(scratch_environment() + "head -c 5044 '" + tune + "' | ", "play -", ""));
    EXPECT_EQ(cut.exit_code, 0) << cut.err;
    EXPECT_NE(cut.err.find("Finished (standard input)"), std::string::npos) << cut.err;
    EXPECT_EQ(to_samples16(read_wav(sound.kept_wav_path(1)).data), std::vector<int16_t>(samples.begin(), samples.begin() + 2500));

    struct failure_case {
        const char *what;
        std::string command;
        int exit_code;
        const char *said;
    };
    const failure_case cases[] = {
        {"no sound", "yes | head -c 20000 | ", 1,
         "phoneaud: play: cannot play (standard input): Invalid data found when processing input (result -1)"},
        {"nothing at all", "true | ", 1, "phoneaud: play: cannot play (standard input): it ended before its first byte"},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.what);
        const process_result failed = run_process(shell(scratch_environment() + c.command, "play -", ""));
        EXPECT_EQ(failed.exit_code, c.exit_code);
        EXPECT_NE(failed.err.find(c.said), std::string::npos) << failed.err;
    }
    const process_result started = run_process(shell(scratch_environment() + "cat '" + tune + "' | ", "play - --start 1", ""));
    EXPECT_EQ(started.exit_code, 2);
    EXPECT_NE(started.err.find("phoneaud: play: --start needs a file: standard input is a stream, which cannot seek"),
              std::string::npos)
        << started.err;
    EXPECT_TRUE(nothing_left());
}
