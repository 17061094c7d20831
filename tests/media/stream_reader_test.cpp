// The reader on a stream: an open descriptor (a real pipe, fed by a thread as a producer feeds
// it) instead of a named file. It decodes what arrives as it arrives, ends where the writer ends,
// refuses what is no audio with the reason, and gives up a wait for its writer once stopped.
#include "media_fixtures.h"
#include "port/last_error.h"
#include "port/wake_fd.h"
#include "support/pipe_writer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

struct stream_case {
    const char *extension;
    // Sound past the file's end that a stream gives: FFmpeg drops an MP3 file's last padding only
    // where it can seek to the file's end, within one frame of 1152 samples.
    size_t tail_samples_at_most;
};

void PrintTo(const stream_case &c, std::ostream *out)
{
    *out << c.extension;
}

class StreamReaderFormats : public testing::TestWithParam<stream_case> {};

// Decodes the stream on `fd` to its end; the open's result in `opened`.
decoded_file decode_stream(int fd, const zv_wake_fd *stop = nullptr)
{
    decoded_file decoded;
    const media_file_owner file(media_file_create());
    decoded.open_result = media_file_open_stream(file.get(), fd, stop);
    if (decoded.open_result != 1)
        return decoded;
    decoded.info_result = media_file_stream_info(file.get(), &decoded.bit_rate, &decoded.sample_rate,
                                                 &decoded.channels, &decoded.duration_ms, &decoded.sample_format);
    EXPECT_EQ(media_file_seek_ms(file.get(), 1000), -1) << "a stream cannot seek";
    decoded.last_result = decode_rest(file.get(), decoded.pcm);
    return decoded;
}

} // namespace

// A producer slower than the decoder (small pieces, a pause after each) gives the same sound as
// the file read by name, from its first sample to its last, with no duration.
TEST_P(StreamReaderFormats, decodes_a_trickling_pipe_as_the_file)
{
    temp_dir dir;
    const std::string path = dir.file(std::string("tone.") + GetParam().extension);
    ASSERT_TRUE(write_tone_file(path, 8000, 1, 1.5));
    const decoded_file by_name = decode_file(path);
    ASSERT_EQ(by_name.open_result, 1);

    pipe_writer writer(file_bytes(path), {1000, 2ms, false});
    const decoded_file streamed = decode_stream(writer.read_fd());
    ASSERT_EQ(streamed.open_result, 1) << zv_last_error();
    EXPECT_EQ(streamed.duration_ms, 0) << "a stream tells no duration";
    EXPECT_EQ(streamed.sample_rate, 8000);
    EXPECT_EQ(streamed.channels, 1);
    EXPECT_EQ(streamed.last_result, 0);
    ASSERT_GE(streamed.pcm.size(), by_name.pcm.size());
    EXPECT_LE(streamed.pcm.size() - by_name.pcm.size(), GetParam().tail_samples_at_most * 2);
    EXPECT_TRUE(std::equal(by_name.pcm.begin(), by_name.pcm.end(), streamed.pcm.begin()))
        << "the same sound from the first sample on";
}

INSTANTIATE_TEST_SUITE_P(Media, StreamReaderFormats,
                         testing::Values(stream_case{"wav", 0}, stream_case{"mp3", 1152}, stream_case{"flac", 0},
                                         stream_case{"ogg", 0}),
                         [](const testing::TestParamInfo<stream_case> &info) { return std::string(info.param.extension); });

// A writer that closes before the length its header promised ends the stream after what it wrote,
// as a file cut short ends.
TEST(StreamReader, ends_where_its_writer_closes)
{
    temp_dir dir;
    const std::string path = dir.file("long.wav");
    const std::vector<int16_t> sound = tone_pcm(8000, 1, 16000);
    ASSERT_TRUE(write_pcm_file(path, 8000, 1, sound));
    std::vector<uint8_t> bytes = file_bytes(path);
    const size_t header_bytes = bytes.size() - sound.size() * 2;
    bytes.resize(header_bytes + 6000 * 2);

    pipe_writer writer(bytes, {4096, 0ms, false});
    const decoded_file streamed = decode_stream(writer.read_fd());
    ASSERT_EQ(streamed.open_result, 1) << zv_last_error();
    EXPECT_EQ(streamed.last_result, 0);
    EXPECT_EQ(streamed.pcm, as_bytes(std::vector<int16_t>(sound.begin(), sound.begin() + 6000)));
}

struct refusal_case {
    const char *name;
    std::vector<uint8_t> bytes;
    enum { reading_end, writing_end, no_descriptor } given;
    const char *reason;
};

void PrintTo(const refusal_case &c, std::ostream *out)
{
    *out << c.name;
}

class StreamReaderRefusals : public testing::TestWithParam<refusal_case> {};

// Far above any descriptor the process has open.
constexpr int unused_descriptor = 1 << 20;

// What cannot be read as audio is refused at the open, with the fixed text on standard error and
// the reason (FFmpeg's or the system's words) in the thread's last error.
TEST_P(StreamReaderRefusals, refuses_with_the_reason)
{
    const refusal_case &c = GetParam();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pipe_writer writer(c.bytes, {4096, 0ms, false});
    const int fd = c.given == refusal_case::reading_end   ? writer.read_fd()
                   : c.given == refusal_case::writing_end ? ends[1]
                                                          : unused_descriptor;

    zv_last_error_clear();
    testing::internal::CaptureStderr();
    const decoded_file streamed = decode_stream(fd);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "open input file error\n");
    EXPECT_EQ(streamed.open_result, -1);
    EXPECT_EQ(zv_last_error(), "cannot read the stream on descriptor " + std::to_string(fd) + ": " + c.reason);
    close(ends[0]);
    close(ends[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Media, StreamReaderRefusals,
    testing::Values(refusal_case{"garbage", std::vector<uint8_t>(20000, 'x'), refusal_case::reading_end,
                                 "Invalid data found when processing input"},
                    refusal_case{"nothing_before_its_end", {}, refusal_case::reading_end, "it ended before its first byte"},
                    refusal_case{"no_descriptor", {}, refusal_case::no_descriptor, "Bad file descriptor"},
                    refusal_case{"a_writing_end", {}, refusal_case::writing_end, "it is not open for reading"}),
    [](const testing::TestParamInfo<refusal_case> &info) { return std::string(info.param.name); });

// A writer that stays silent without closing holds a read only until the stop is raised, or
// until the read's bound (3 s) has passed: the reader then ends with what had come. A stream
// opened with the stop raised is refused, writer or not.
TEST(StreamReader, a_silent_writer_is_waited_for_until_the_stop_or_the_bound)
{
    temp_dir dir;
    const std::string path = dir.file("tone.wav");
    // More than the 64 KiB that FFmpeg's WAV reader looks ahead at the open, in whole packets of
    // 1 KiB, so that every one has come before the writer falls silent.
    constexpr size_t written_samples = 40960;
    const std::vector<int16_t> sound = tone_pcm(8000, 1, 48000);
    ASSERT_TRUE(write_pcm_file(path, 8000, 1, sound));
    std::vector<uint8_t> bytes = file_bytes(path);
    bytes.resize(bytes.size() - sound.size() * 2 + written_samples * 2);

    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "past the bound");
        zv_wake_fd stop;
        ASSERT_TRUE(stop.valid());
        pipe_writer writer(bytes, {65536, 0ms, true});
        const media_file_owner file(media_file_create());
        ASSERT_EQ(media_file_open_stream(file.get(), writer.read_fd(), &stop), 1) << zv_last_error();
        std::vector<uint8_t> pcm;
        uint8_t *data = nullptr;
        int length = 0;
        while (pcm.size() < written_samples * 2) {
            ASSERT_EQ(media_file_decode_next(file.get(), &data, &length), 1);
            pcm.insert(pcm.end(), data, data + length);
        }
        if (stopped)
            stop.signal();
        EXPECT_EQ(decode_rest(file.get(), pcm), 0) << "the writer still holds its end open";
        EXPECT_EQ(pcm, as_bytes(std::vector<int16_t>(sound.begin(), sound.begin() + written_samples)));

        if (stopped) {
            const media_file_owner late(media_file_create());
            testing::internal::CaptureStderr();
            EXPECT_EQ(media_file_open_stream(late.get(), writer.read_fd(), &stop), -1);
            testing::internal::GetCapturedStderr();
        }
    }
}
