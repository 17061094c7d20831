// The writer: stream parameters, the frame-size rule, staging, complete recordings and failures.
#include "media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// A writer opened and prepared on a file of its own, released at the end.
class prepared_writer {
public:
    prepared_writer(const std::string &path, int sample_rate, int channels, int bit_rate = 0)
        : file_(media_file_create())
    {
        opened_ = media_file_open(file_, path.c_str(), media_file_write);
        prepared_ = media_file_prepare_encoder(file_, bit_rate, sample_rate, channels);
    }
    ~prepared_writer() { media_file_destroy(file_); }
    prepared_writer(const prepared_writer &) = delete;
    prepared_writer &operator=(const prepared_writer &) = delete;

    media_file *operator->() const { return file_; }
    media_file *get() const { return file_; }
    bool ready() const { return opened_ == 1 && prepared_ == 1; }
    // Bytes the container has taken so far, written out or still in its buffer.
    int64_t container_bytes() const { return avio_tell(file_->format_ctx->pb); }

private:
    media_file *file_;
    int opened_ = 0;
    int prepared_ = 0;
};

struct frame_case {
    const char *name;
    const char *extension;
    int sample_rate;
    int channels;
    int frame_samples;
    int buffer_size;
    bool global_header;
};

void PrintTo(const frame_case &c, std::ostream *out)
{
    *out << c.name;
}

class WriterFrames : public testing::TestWithParam<frame_case> {};

// The stream is declared as the writer promises (id 1, the container's default audio codec, a
// global header where the container wants one), and the frame size follows the encoder's frame,
// or 4096 samples over the channels, halved for 16-bit PCM.
TEST_P(WriterFrames, sizes_the_frame_by_the_rule)
{
    const frame_case &c = GetParam();
    temp_dir dir;
    const std::string path = dir.file(std::string("out.") + c.extension);
    prepared_writer writer(path, c.sample_rate, c.channels);
    ASSERT_TRUE(writer.ready());
    EXPECT_EQ(writer->frame_samples, c.frame_samples);
    EXPECT_EQ(writer->buffer_size, c.buffer_size);
    EXPECT_EQ(writer->staged_samples, 0);
    ASSERT_NE(writer->pcm_stage, nullptr);
    ASSERT_NE(writer->out_stream, nullptr);
    EXPECT_EQ(writer->out_stream->id, 1);
    EXPECT_EQ(writer->enc_ctx->codec_id, writer->out_format->audio_codec);
    EXPECT_EQ((writer->enc_ctx->flags & AV_CODEC_FLAG_GLOBAL_HEADER) != 0, c.global_header);
    EXPECT_TRUE(std::filesystem::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Media, WriterFrames,
    testing::Values(frame_case{"wav_mono", "wav", 8000, 1, 2048, 4096, false},
                    frame_case{"wav_stereo", "wav", 8000, 2, 1024, 4096, false},
                    frame_case{"s16be_stereo", "au", 8000, 2, 1024, 4096, false},
                    frame_case{"u16le_mono", "uw", 8000, 1, 2048, 4096, false},
                    frame_case{"u8_mono", "ub", 8000, 1, 4096, 8192, false},
                    frame_case{"u8_stereo", "ub", 8000, 2, 2048, 8192, false},
                    frame_case{"mp3_8k_mono", "mp3", 8000, 1, 576, 1152, false},
                    frame_case{"mp3_44k_stereo", "mp3", 44100, 2, 1152, 4608, false},
                    frame_case{"flac_mono", "flac", 8000, 1, 576, 1152, false},
                    frame_case{"m4a_mono", "m4a", 44100, 1, 1024, 2048, true},
                    frame_case{"opus_mono", "opus", 8000, 1, 160, 320, false}),
    [](const testing::TestParamInfo<frame_case> &info) { return std::string(info.param.name); });

// The caller's bit rate is the encoder's; 0 stands for 64000 bit/s.
TEST(MediaWriter, takes_the_callers_bit_rate_or_64000)
{
    const struct {
        int given, expected;
    } cases[] = {{0, 64000}, {32000, 32000}, {128000, 128000}};
    for (const auto &c : cases) {
        temp_dir dir;
        prepared_writer writer(dir.file("out.mp3"), 44100, 2, c.given);
        ASSERT_TRUE(writer.ready());
        EXPECT_EQ(writer->enc_ctx->bit_rate, c.expected) << c.given;
    }
}

// Short blocks are only staged; the block that completes a frame has it encoded and written and
// gets back the bytes behind the frame, which are not taken.
TEST(MediaWriter, stages_short_blocks_and_returns_the_bytes_behind_a_frame)
{
    temp_dir dir;
    const std::string path = dir.file("out.wav");
    prepared_writer writer(path, 8000, 2); // 4096-byte frames
    ASSERT_TRUE(writer.ready());
    const std::vector<uint8_t> pcm = as_bytes(tone_pcm(8000, 2, 4000));
    const int64_t header = writer.container_bytes();

    for (int block = 0; block < 4; ++block) {
        EXPECT_EQ(media_file_write_pcm(writer.get(), pcm.data() + block * 1000, 1000), 0);
        EXPECT_EQ(writer->staged_samples, (block + 1) * 500);
    }
    EXPECT_EQ(writer.container_bytes(), header) << "staged blocks were written";
    EXPECT_EQ(media_file_write_pcm(writer.get(), pcm.data() + 4000, 1000), 904);
    EXPECT_EQ(writer->staged_samples, 0);
    EXPECT_EQ(writer.container_bytes(), header + 4096);

    // A block of exactly one frame is written at once.
    EXPECT_EQ(media_file_write_pcm(writer.get(), pcm.data() + 4096, 4096), 0);
    EXPECT_EQ(writer->staged_samples, 0);
    EXPECT_EQ(writer.container_bytes(), header + 2 * 4096);
    media_file_close(writer.get(), media_file_write);

    // The file holds exactly the bytes taken: the 904 returned ones are not in it.
    const decoded_file decoded = decode_file(path);
    ASSERT_EQ(decoded.open_result, 1);
    EXPECT_TRUE(decoded.pcm == std::vector<uint8_t>(pcm.begin(), pcm.begin() + 2 * 4096));
}

struct recording_case {
    const char *name;
    const char *extension;
    int sample_rate;
    int channels;
    int64_t samples;      // per channel
    int block_bytes;      // 0: one encoder frame
    bool lossless;
    int allowed_extra;    // samples a lossy codec may add (priming and padding not trimmed)
};

void PrintTo(const recording_case &c, std::ostream *out)
{
    *out << c.name;
}

class WriterRecordings : public testing::TestWithParam<recording_case> {};

// A recording closed at any moment holds every sample written: the staged rest and whatever the
// encoder held back go into the file before its trailer.
TEST_P(WriterRecordings, keep_every_sample_written)
{
    const recording_case &c = GetParam();
    temp_dir dir;
    const std::string path = dir.file(std::string("rec.") + c.extension);
    const std::vector<int16_t> pcm = tone_pcm(c.sample_rate, c.channels, c.samples);
    ASSERT_TRUE(write_pcm_file(path, c.sample_rate, c.channels, pcm, c.block_bytes));

    const decoded_file decoded = decode_file(path);
    ASSERT_EQ(decoded.open_result, 1);
    EXPECT_EQ(decoded.last_result, 0);
    if (c.lossless) {
        EXPECT_TRUE(decoded.pcm == as_bytes(pcm)) << decoded.pcm.size() << " bytes read, " << pcm.size() * 2 << " written";
        return;
    }
    const auto read = static_cast<int64_t>(decoded.pcm.size() / bytes_per_sample(decoded.sample_format) / c.channels);
    EXPECT_GE(read, c.samples);
    EXPECT_LE(read, c.samples + c.allowed_extra);
    // The tone reaches the end of what was written: the last 40 ms are there and not silence.
    const std::vector<double> fractions = pcm_as_fractions(decoded.pcm, decoded.sample_format);
    const auto tail = static_cast<size_t>(c.sample_rate / 25);
    if (c.samples > 2 * static_cast<int64_t>(tail)) {
        const auto end = static_cast<size_t>(c.samples);
        EXPECT_NEAR(channel_rms(fractions, c.channels, 0, end - tail, end), tone_rms(0), 0.3 * tone_rms(0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Media, WriterRecordings,
    testing::Values(recording_case{"wav_odd_blocks", "wav", 8000, 1, 10437, 1000, true, 0},
                    recording_case{"wav_frames", "wav", 44100, 2, 57367, 0, true, 0},
                    recording_case{"flac_frames", "flac", 44100, 2, 57367, 0, true, 0},
                    recording_case{"flac_odd_blocks", "flac", 8000, 1, 10437, 1000, true, 0},
                    recording_case{"mp3_frames", "mp3", 44100, 2, 57367, 0, false, 2400},
                    recording_case{"mp3_odd_blocks", "mp3", 8000, 1, 10437, 1000, false, 1200},
                    recording_case{"mp3_less_than_a_frame", "mp3", 8000, 1, 300, 0, false, 1200},
                    recording_case{"m4a_frames", "m4a", 44100, 2, 57367, 0, false, 2400},
                    recording_case{"ogg_odd_blocks", "ogg", 44100, 2, 57367, 1000, false, 2400},
                    recording_case{"opus_frames", "opus", 48000, 1, 62431, 0, false, 2400}),
    [](const testing::TestParamInfo<recording_case> &info) { return std::string(info.param.name); });

// A block that is one whole frame is taken at once: the caller may fill the same buffer with the
// next block as soon as the call returns, and every block is in the file as it was given.
TEST(MediaWriter, is_done_with_a_block_when_the_call_returns)
{
    for (const char *extension : {"wav", "flac", "mp3"}) {
        SCOPED_TRACE(extension);
        temp_dir dir;
        const std::string path = dir.file(std::string("reused.") + extension);
        const std::vector<int16_t> pcm = tone_pcm(8000, 1, 8000);
        size_t written = 0;
        {
            prepared_writer writer(path, 8000, 1);
            ASSERT_TRUE(writer.ready());
            std::vector<int16_t> block(static_cast<size_t>(writer->frame_samples));
            for (; written + block.size() <= pcm.size(); written += block.size()) {
                std::copy_n(pcm.begin() + static_cast<std::ptrdiff_t>(written), block.size(), block.begin());
                ASSERT_EQ(media_file_write_pcm(writer.get(), reinterpret_cast<const uint8_t *>(block.data()),
                                               static_cast<int>(block.size() * 2)),
                          0);
                std::fill(block.begin(), block.end(), int16_t{0x5555});
            }
        }
        const decoded_file decoded = decode_file(path);
        ASSERT_EQ(decoded.open_result, 1);
        const std::vector<int16_t> given(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(written));
        if (std::string(extension) != "mp3") {
            EXPECT_TRUE(decoded.pcm == as_bytes(given));
            continue;
        }
        // MP3 is lossy: the tone is there, not the filler of the reused buffer.
        const std::vector<double> fractions = pcm_as_fractions(decoded.pcm, decoded.sample_format);
        EXPECT_NEAR(channel_rms(fractions, 1, 0, 2000, 6000), tone_rms(0), 0.15 * tone_rms(0));
    }
}

// Packets far larger than the first ones: silence codes into a few bytes a FLAC frame, noise into
// nearly the whole frame, and every packet still reaches the file exactly as coded.
TEST(MediaWriter, keeps_packets_that_outgrow_the_first_ones)
{
    temp_dir dir;
    const std::string path = dir.file("growing.flac");
    std::vector<int16_t> pcm(2 * 44100, 0);
    uint32_t noise = 12345;
    for (size_t i = pcm.size() / 2; i < pcm.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        pcm[i] = static_cast<int16_t>(noise >> 16);
    }
    ASSERT_TRUE(write_pcm_file(path, 44100, 1, pcm, 0));

    const decoded_file decoded = decode_file(path);
    ASSERT_EQ(decoded.open_result, 1);
    EXPECT_TRUE(decoded.pcm == as_bytes(pcm)) << decoded.pcm.size() << " bytes read, " << pcm.size() * 2 << " written";
}

// A name that no container claims is written as MP3, with the notice on standard output.
TEST(MediaWriter, falls_back_to_mp3_with_a_notice)
{
    for (const char *name : {"recording", "recording.xyz"}) {
        temp_dir dir;
        const std::string path = dir.file(name);
        media_file *file = media_file_create();
        CaptureStdout();
        const int opened = media_file_open(file, path.c_str(), media_file_write);
        EXPECT_EQ(GetCapturedStdout(), "Could not deduce output format from file extension: using mp3.\n");
        ASSERT_EQ(opened, 1);
        ASSERT_EQ(media_file_prepare_encoder(file, 0, 8000, 1), 1);
        const std::vector<uint8_t> pcm = as_bytes(tone_pcm(8000, 1, 8000));
        EXPECT_EQ(media_file_write_pcm(file, pcm.data(), static_cast<int>(pcm.size())), static_cast<int>(pcm.size()) - 1152);
        media_file_destroy(file);
        const coded_stream stream = read_coded_stream(path);
        EXPECT_EQ(stream.format_name, "mp3");
        EXPECT_EQ(stream.codec, AV_CODEC_ID_MP3);
        EXPECT_FALSE(stream.packets.empty());
    }
}

struct prepare_failure_case {
    const char *name;
    const char *file_name;   // below the test's directory, or an absolute path
    int sample_rate;
    int channels;
    const char *expected_stderr;
    bool file_created;
};

void PrintTo(const prepare_failure_case &c, std::ostream *out)
{
    *out << c.name;
}

class WriterPrepareFailures : public testing::TestWithParam<prepare_failure_case> {};

// A preparation that fails says why with the fixed text and returns 0; the writer then takes no
// PCM, and its close releases what was made.
TEST_P(WriterPrepareFailures, fail_with_the_fixed_text)
{
    const prepare_failure_case &c = GetParam();
    temp_dir dir;
    const std::string path = c.file_name[0] == '/' ? std::string(c.file_name) : dir.file(c.file_name);
    media_file *file = media_file_create();
    ASSERT_EQ(media_file_open(file, path.c_str(), media_file_write), 1);
    CaptureStderr();
    const int prepared = media_file_prepare_encoder(file, 0, c.sample_rate, c.channels);
    EXPECT_EQ(GetCapturedStderr(), c.expected_stderr);
    EXPECT_EQ(prepared, 0);
    const uint8_t pcm[4096] = {};
    EXPECT_EQ(media_file_write_pcm(file, pcm, sizeof pcm), -1);
    EXPECT_EQ(media_file_close(file, media_file_write), 1);
    EXPECT_EQ(file->format_ctx, nullptr);
    media_file_destroy(file);
    EXPECT_EQ(std::filesystem::exists(path), c.file_created);
}

INSTANTIATE_TEST_SUITE_P(
    Media, WriterPrepareFailures,
    testing::Values(
        prepare_failure_case{"no_audio_codec", "still.png", 8000, 1, "", false},
        prepare_failure_case{"no_encoder", "speech.amr", 8000, 1, "codec not found\n", false},
        prepare_failure_case{"encoder_refuses_channels", "voice.mp3", 8000, 6, "could not open codec\n", false},
        prepare_failure_case{"no_channels", "out.wav", 8000, 0, "", false},
        prepare_failure_case{"unwritable_directory", "/nonexistent-phoneaud-dir/out.wav", 8000, 1,
                             "Could not open '/nonexistent-phoneaud-dir/out.wav'\n", false},
        prepare_failure_case{"container_refuses_header", "ring.mmf", 16000, 1, "Invalid output format parameters\n",
                             true}),
    [](const testing::TestParamInfo<prepare_failure_case> &info) { return std::string(info.param.name); });

// A container that writes files of its own beside the one named (a playlist and its segments)
// cannot be prepared: it fails as a file that cannot be created does, and nothing is written.
TEST(MediaWriter, refuses_containers_that_write_other_files)
{
    for (const char *name : {"rec.m3u8", "rec.mpd"}) {
        SCOPED_TRACE(name);
        temp_dir dir;
        const std::string path = dir.file(name);
        media_file *file = media_file_create();
        ASSERT_EQ(media_file_open(file, path.c_str(), media_file_write), 1);
        CaptureStderr();
        EXPECT_EQ(media_file_prepare_encoder(file, 0, 8000, 1), 0);
        EXPECT_EQ(GetCapturedStderr(), "Could not open '" + path + "'\n");
        const uint8_t pcm[4096] = {};
        EXPECT_EQ(media_file_write_pcm(file, pcm, sizeof pcm), -1);
        media_file_destroy(file);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// A packet that cannot be written fails the call with the fixed text.
TEST(MediaWriter, reports_a_packet_that_cannot_be_written)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    media_file *file = media_file_create();
    CaptureStdout(); // the name has no extension: MP3, with the notice
    ASSERT_EQ(media_file_open(file, "/dev/full", media_file_write), 1);
    GetCapturedStdout();
    ASSERT_EQ(media_file_prepare_encoder(file, 0, 44100, 2), 1);
    const std::vector<uint8_t> frame = as_bytes(tone_pcm(44100, 2, file->frame_samples));
    CaptureStderr();
    int result = 0;
    // 60 s of sound is far beyond what the container buffers before it writes.
    for (int i = 0; i < 60 * 44100 / file->frame_samples && result == 0; ++i)
        result = media_file_write_pcm(file, frame.data(), static_cast<int>(frame.size()));
    media_file_destroy(file);
    const std::string printed = GetCapturedStderr();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printed.rfind("Error while writing audio frame\n", 0), 0u) << printed;
}

// Writing and preparing are refused on anything but an opened writer; a writer is prepared once.
TEST(MediaWriter, refuses_records_that_are_not_writers)
{
    temp_dir dir;
    const std::string wav = dir.file("in.wav");
    ASSERT_TRUE(write_tone_file(wav, 8000, 1, 0.3));
    media_file *reader = media_file_create();
    ASSERT_EQ(media_file_open(reader, wav.c_str(), media_file_read), 1);
    media_file *unprepared = media_file_create();
    ASSERT_EQ(media_file_open(unprepared, dir.file("a.wav").c_str(), media_file_write), 1);
    media_file *never_opened = media_file_create();
    const uint8_t pcm[64] = {};

    for (media_file *file : {static_cast<media_file *>(nullptr), reader, never_opened})
        EXPECT_EQ(media_file_prepare_encoder(file, 0, 8000, 1), 0);
    for (media_file *file : {static_cast<media_file *>(nullptr), reader, unprepared, never_opened})
        EXPECT_EQ(media_file_write_pcm(file, pcm, sizeof pcm), -1);

    prepared_writer writer(dir.file("b.wav"), 8000, 1);
    ASSERT_TRUE(writer.ready());
    EXPECT_EQ(media_file_prepare_encoder(writer.get(), 0, 8000, 1), 0);
    EXPECT_EQ(media_file_write_pcm(writer.get(), nullptr, 2), -1);
    EXPECT_EQ(media_file_write_pcm(writer.get(), pcm, -2), -1);
    EXPECT_EQ(media_file_write_pcm(writer.get(), pcm, 0), 0);

    for (media_file *file : {reader, unprepared, never_opened})
        media_file_destroy(file);
}

struct rate_case {
    const char *extension;
    int sample_rate;   // asked for
    int file_rate;     // what the encoder takes and the file says (Opus always decodes at 48000 Hz)
};

// Every listed format at every rate a recording may ask for, at the recorder's 64 kbit/s, mono
// and stereo: an encoder that does not take the rate or the bit rate gets the nearest it takes,
// the PCM is resampled to it, and the file says what it holds and sounds as it was given.
TEST(MediaWriter, writes_every_format_at_every_rate)
{
    const rate_case cases[] = {
        {"mp3", 4000, 8000},    {"mp3", 8000, 8000},    {"mp3", 11025, 11025}, {"mp3", 44100, 44100},
        {"mp3", 96000, 48000},  {"wav", 4000, 4000},    {"wav", 96000, 96000}, {"flac", 8000, 8000},
        {"flac", 96000, 96000}, {"m4a", 4000, 7350},    {"m4a", 8000, 8000},   {"m4a", 96000, 96000},
        {"ogg", 4000, 4000},    {"ogg", 8000, 8000},    {"ogg", 11025, 11025}, {"ogg", 44100, 44100},
        {"ogg", 96000, 96000},  {"opus", 8000, 48000},   {"opus", 11025, 48000}, {"opus", 22050, 48000},
        {"opus", 32000, 48000}, {"opus", 44100, 48000}, {"opus", 96000, 48000},
        // The highest rate the handset's device takes; Vorbis takes no bit rate there, only quality.
        {"mp3", 192000, 48000}, {"m4a", 192000, 96000}, {"flac", 192000, 192000}, {"ogg", 192000, 192000},
    };
    // Long enough that a codec's priming and padding (up to about 0.25 s at the lowest rates)
    // cannot hide a rate taken for another.
    constexpr double seconds = 2.0;
    for (const rate_case &c : cases) {
        for (const int channels : {1, 2}) {
            SCOPED_TRACE(std::string(c.extension) + " at " + std::to_string(c.sample_rate) + " Hz, " +
                         std::to_string(channels) + " channels");
            temp_dir dir;
            const std::string path = dir.file(std::string("rec.") + c.extension);
            CaptureStderr();
            ASSERT_TRUE(write_tone_file(path, c.sample_rate, channels, seconds, 64000));
            EXPECT_EQ(GetCapturedStderr(), "");

            const decoded_file decoded = decode_file(path);
            ASSERT_EQ(decoded.open_result, 1);
            EXPECT_EQ(decoded.sample_rate, c.file_rate);
            EXPECT_EQ(decoded.channels, channels);
            EXPECT_NEAR(decoded.duration_ms, seconds * 1000, 300);
            const std::vector<double> samples = pcm_as_fractions(decoded.pcm, decoded.sample_format);
            const size_t instants = samples.size() / static_cast<size_t>(channels);
            EXPECT_NEAR(static_cast<double>(instants) / c.file_rate, seconds, 0.3);
            // The middle of the tone, clear of the codecs' start and end.
            const auto first = static_cast<size_t>(0.5 * c.file_rate);
            const auto last = static_cast<size_t>(1.5 * c.file_rate);
            for (int channel = 0; channel < channels; ++channel)
                EXPECT_NEAR(channel_rms(samples, channels, channel, first, last), tone_rms(channel),
                            0.15 * tone_rms(channel))
                    << "channel " << channel;
        }
    }
}

} // namespace

// A finished M4A file is written again without fragments in its own place: FFmpeg then reads the
// edit list that states the AAC encoder's 1024 priming samples and the length of sound, and
// nothing else is left in the folder. Another user's file that the writer wrote over keeps its
// owner and group: it stays fragmented rather than be replaced by a file of the writer's.
TEST(MediaWriter, finishes_an_m4a_file_plain_in_its_place)
{
    temp_dir dir;
    const std::string path = dir.file("take.m4a");
    ASSERT_TRUE(write_pcm_file(path, 8000, 1, tone_pcm(8000, 1, 16000)));
    const decoded_file plain = decode_file(path);
    ASSERT_EQ(plain.open_result, 1);
    EXPECT_EQ(plain.duration_ms, 2000);
    const size_t frames = plain.pcm.size() / static_cast<size_t>(bytes_per_sample(plain.sample_format));
    EXPECT_GE(frames, 16000u);
    EXPECT_LT(frames, 16000u + 1024u) << "the priming is not decoded";
    size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no file is left beside it";

    if (geteuid() != 0)
        GTEST_SKIP() << "another user's file needs root";
    const std::string theirs = dir.file("theirs.m4a");
    { std::ofstream(theirs) << "old"; }
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0666), 0);
    ASSERT_TRUE(write_pcm_file(theirs, 8000, 1, tone_pcm(8000, 1, 16000)));
    struct stat info {};
    ASSERT_EQ(stat(theirs.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(decode_file(theirs).open_result, 1) << "the fragmented file stays whole";
}
