// The reader: opening, stream information, seeking and decoding into interleaved PCM.
#include "media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <sys/stat.h>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

struct encoded_case {
    const char *name;
    const char *extension;
    int sample_rate;
    int channels;
    int code;              // the sample-format code the reader reports
    bool lossless;
    int allowed_samples;   // how far a lossy codec's sample count may stray
};

void PrintTo(const encoded_case &c, std::ostream *out)
{
    *out << c.name;
}

class ReaderFormats : public testing::TestWithParam<encoded_case> {};

// Every common format decodes to interleaved PCM in the code it reports, with each channel's
// tone at its own level, the whole length and, for lossless codecs, every sample as written.
TEST_P(ReaderFormats, decodes_a_tone_to_interleaved_pcm)
{
    const encoded_case &c = GetParam();
    temp_dir dir;
    const std::string path = dir.file(std::string("tone.") + c.extension);
    const int64_t samples = c.sample_rate; // one second
    const std::vector<int16_t> written = tone_pcm(c.sample_rate, c.channels, samples);
    ASSERT_TRUE(write_pcm_file(path, c.sample_rate, c.channels, written));

    const decoded_file decoded = decode_file(path);
    ASSERT_EQ(decoded.open_result, 1);
    ASSERT_EQ(decoded.info_result, 1);
    EXPECT_EQ(decoded.sample_rate, c.sample_rate);
    EXPECT_EQ(decoded.channels, c.channels);
    EXPECT_EQ(decoded.sample_format, c.code);
    // Lossy containers count the encoder's priming and padding into their duration.
    EXPECT_NEAR(decoded.duration_ms, 1000, c.lossless ? 1 : 200);
    EXPECT_EQ(decoded.last_result, 0);

    const size_t instant_bytes = static_cast<size_t>(bytes_per_sample(c.code) * c.channels);
    ASSERT_EQ(decoded.pcm.size() % instant_bytes, 0u);
    const auto decoded_samples = static_cast<int64_t>(decoded.pcm.size() / instant_bytes);
    if (c.lossless) {
        EXPECT_EQ(decoded.pcm, as_bytes(written));
        return;
    }
    EXPECT_NEAR(static_cast<double>(decoded_samples), static_cast<double>(samples), c.allowed_samples);
    const std::vector<double> fractions = pcm_as_fractions(decoded.pcm, c.code);
    const auto quarter = static_cast<size_t>(samples / 4);
    for (int channel = 0; channel < c.channels; ++channel)
        EXPECT_NEAR(channel_rms(fractions, c.channels, channel, quarter, 3 * quarter), tone_rms(channel),
                    0.15 * tone_rms(channel))
            << "channel " << channel;
}

INSTANTIATE_TEST_SUITE_P(
    Media, ReaderFormats,
    testing::Values(encoded_case{"wav_mono", "wav", 8000, 1, sample_format_s16, true, 0},
                    encoded_case{"wav_stereo", "wav", 44100, 2, sample_format_s16, true, 0},
                    encoded_case{"flac_stereo", "flac", 44100, 2, sample_format_s16, true, 0},
                    encoded_case{"mp3_mono", "mp3", 8000, 1, sample_format_float, false, 1200},
                    encoded_case{"mp3_stereo", "mp3", 44100, 2, sample_format_float, false, 2400},
                    encoded_case{"ogg_stereo", "ogg", 44100, 2, sample_format_float, false, 2400},
                    encoded_case{"m4a_stereo", "m4a", 44100, 2, sample_format_float, false, 2400},
                    encoded_case{"opus_stereo", "opus", 48000, 2, sample_format_float, false, 2400}),
    [](const testing::TestParamInfo<encoded_case> &info) { return std::string(info.param.name); });

// Raw sample values of a PCM codec, and what the reader must make of them.
struct pcm_case {
    const char *name;
    AVCodecID codec;
    int channels;
    int packet_samples;
    int code;
    int samples = 24000; // per channel
};

void PrintTo(const pcm_case &c, std::ostream *out)
{
    *out << c.name;
}

constexpr int pcm_case_rate = 8000;

// The value of sample `i` of channel `c` as a fraction of full scale, different on every channel.
double source_value(int64_t i, int c)
{
    return std::sin(static_cast<double>(i) * 0.01 * (c + 1)) * (c ? -0.4 : 0.7);
}

template <typename T> void append(std::vector<uint8_t> &bytes, T value)
{
    const size_t at = bytes.size();
    bytes.resize(at + sizeof value);
    memcpy(bytes.data() + at, &value, sizeof value);
}

// The codec's bytes for the source, and the interleaved bytes the reader must deliver for them.
void pcm_case_data(const pcm_case &c, std::vector<uint8_t> &coded, std::vector<uint8_t> &expected)
{
    const bool planar = c.codec == AV_CODEC_ID_PCM_S16LE_PLANAR;
    // Planar sources list channel after channel; the others are interleaved.
    for (int outer = 0; outer < (planar ? c.channels : c.samples); ++outer)
        for (int inner = 0; inner < (planar ? c.samples : c.channels); ++inner) {
            const int64_t i = planar ? inner : outer;
            const int ch = planar ? outer : inner;
            const double v = source_value(i, ch);
            switch (c.codec) {
            case AV_CODEC_ID_PCM_U8: append<uint8_t>(coded, static_cast<uint8_t>(std::lround(v * 127) + 128)); break;
            case AV_CODEC_ID_PCM_S16LE_PLANAR: append<int16_t>(coded, static_cast<int16_t>(std::lround(v * 32767))); break;
            case AV_CODEC_ID_PCM_S32LE: append<int32_t>(coded, static_cast<int32_t>(std::lround(v * 2147483647.0))); break;
            case AV_CODEC_ID_PCM_S64LE: append<int64_t>(coded, std::llround(v * 9.2e18)); break;
            case AV_CODEC_ID_PCM_F32LE: append<float>(coded, static_cast<float>(v)); break;
            default: append<double>(coded, v); break;
            }
        }
    const size_t sample_bytes = static_cast<size_t>(av_get_bits_per_sample(c.codec) / 8);
    for (int64_t i = 0; i < c.samples; ++i)
        for (int ch = 0; ch < c.channels; ++ch) {
            const size_t at = (planar ? ch * c.samples + i : i * c.channels + ch) * sample_bytes;
            const uint8_t *p = coded.data() + at;
            switch (c.codec) {
            case AV_CODEC_ID_PCM_S64LE: {
                int64_t v;
                memcpy(&v, p, 8);
                append<int32_t>(expected, static_cast<int32_t>(v >> 32)); // the upper half
                break;
            }
            case AV_CODEC_ID_PCM_F64LE: {
                double v;
                memcpy(&v, p, 8);
                append<float>(expected, static_cast<float>(v));
                break;
            }
            default: expected.insert(expected.end(), p, p + sample_bytes);
            }
        }
}

class ReaderPcm : public testing::TestWithParam<pcm_case> {};

// Each sample type arrives interleaved in its deliverable form, including packets whose output
// is larger than the decode buffer: what does not fit comes with the next calls, none is lost
// and no call returns more than the buffer or splits an instant.
TEST_P(ReaderPcm, converts_every_sample_and_carries_what_does_not_fit)
{
    const pcm_case &c = GetParam();
    temp_dir dir;
    const std::string path = dir.file("pcm.nut");
    std::vector<uint8_t> coded, expected;
    pcm_case_data(c, coded, expected);
    ASSERT_TRUE(mux_streams(path, "nut", {pcm_stream(c.codec, pcm_case_rate, c.channels, coded, c.packet_samples)}));

    media_file *file = media_file_create();
    ASSERT_EQ(media_file_open(file, path.c_str(), media_file_read), 1);
    int bit_rate, rate, channels, duration_ms, code;
    ASSERT_EQ(media_file_stream_info(file, &bit_rate, &rate, &channels, &duration_ms, &code), 1);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(channels, c.channels);

    std::vector<uint8_t> delivered;
    int largest = 0;
    const int instant_bytes = bytes_per_sample(c.code) * c.channels;
    for (int call = 0; call < 100000; ++call) {
        uint8_t *data = nullptr;
        int length = -1;
        const int result = media_file_decode_next(file, &data, &length);
        if (result != 1)
            break;
        ASSERT_EQ(data, file->buffer.get());
        ASSERT_LE(length, media_file_decode_buffer_bytes);
        ASSERT_EQ(length % instant_bytes, 0);
        largest = std::max(largest, length);
        delivered.insert(delivered.end(), data, data + length);
    }
    media_file_destroy(file);

    EXPECT_TRUE(delivered == expected) << delivered.size() << " bytes delivered, " << expected.size() << " expected";
    const int packet_output = c.packet_samples * instant_bytes;
    EXPECT_EQ(largest, std::min(packet_output, media_file_decode_buffer_bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Media, ReaderPcm,
    testing::Values(pcm_case{"u8_mono", AV_CODEC_ID_PCM_U8, 1, 1000, sample_format_u8},
                    pcm_case{"s16_planar_stereo", AV_CODEC_ID_PCM_S16LE_PLANAR, 2, 1000, sample_format_s16},
                    pcm_case{"s32_stereo", AV_CODEC_ID_PCM_S32LE, 2, 1000, sample_format_s32},
                    pcm_case{"s64_stereo", AV_CODEC_ID_PCM_S64LE, 2, 1000, sample_format_s32},
                    pcm_case{"f32_mono", AV_CODEC_ID_PCM_F32LE, 1, 1000, sample_format_float},
                    pcm_case{"f64_stereo", AV_CODEC_ID_PCM_F64LE, 2, 1000, sample_format_float},
                    // Packets whose output exceeds the 192000-byte buffer once or more.
                    pcm_case{"u8_mono_huge_packet", AV_CODEC_ID_PCM_U8, 1, 200000, sample_format_u8, 250000},
                    pcm_case{"s16_planar_huge_packet", AV_CODEC_ID_PCM_S16LE_PLANAR, 2, 100000, sample_format_s16, 100000},
                    pcm_case{"f64_stereo_huge_packet", AV_CODEC_ID_PCM_F64LE, 2, 30000, sample_format_float, 70000}),
    [](const testing::TestParamInfo<pcm_case> &info) { return std::string(info.param.name); });

std::vector<uint8_t> tone_bytes(int rate, int64_t samples)
{
    return as_bytes(tone_pcm(rate, 1, samples));
}

// Packets of a video stream that comes first never reach the audio decoder: the second stream's
// audio comes out exactly as it went in.
TEST(MediaReader, takes_the_audio_stream_behind_a_video_stream)
{
    temp_dir dir;
    const std::string path = dir.file("video_first.nut");
    const std::vector<uint8_t> audio = tone_bytes(8000, 24000);
    ASSERT_TRUE(mux_streams(path, "nut", {video_stream(30), pcm_stream(AV_CODEC_ID_PCM_S16LE, 8000, 1, audio, 800)}));

    media_file *file = media_file_create();
    ASSERT_EQ(media_file_open(file, path.c_str(), media_file_read), 1);
    EXPECT_EQ(file->audio_stream, 1);
    ASSERT_NE(file->decoder, nullptr);
    EXPECT_EQ(file->decoder->id, AV_CODEC_ID_PCM_S16LE);
    std::vector<uint8_t> pcm;
    EXPECT_EQ(decode_rest(file, pcm), 0);
    media_file_destroy(file);
    EXPECT_TRUE(pcm == audio) << pcm.size() << " bytes decoded, " << audio.size() << " written";
}

// An empty packet is not decoded: its call returns 0 with length 0, as the end of the file does,
// and the next call goes on with the packet after it.
TEST(MediaReader, returns_0_for_an_empty_packet)
{
    temp_dir dir;
    const std::string path = dir.file("gap.nut");
    fixture_stream stream = pcm_stream(AV_CODEC_ID_PCM_S16LE, 8000, 1, tone_bytes(8000, 2000), 400);
    stream.packets.insert(stream.packets.begin() + 2, std::vector<uint8_t>());
    ASSERT_TRUE(mux_streams(path, "nut", {stream}));

    media_file *file = media_file_create();
    ASSERT_EQ(media_file_open(file, path.c_str(), media_file_read), 1);
    const int expected[][2] = {{1, 800}, {1, 800}, {0, 0}, {1, 800}, {1, 800}, {1, 800}, {0, 0}};
    for (const auto &call : expected) {
        uint8_t *data = nullptr;
        int length = -1;
        EXPECT_EQ(media_file_decode_next(file, &data, &length), call[0]);
        EXPECT_EQ(length, call[1]);
    }
    media_file_destroy(file);
}

struct open_failure_case {
    const char *name;
    std::function<void(const std::string &)> make; // writes the file, or nothing
    const char *expected_stderr;
};

void PrintTo(const open_failure_case &c, std::ostream *out)
{
    *out << c.name;
}

class ReaderOpenFailures : public testing::TestWithParam<open_failure_case> {};

// Files that hold no usable audio are refused with -1 and the fixed text, and FFmpeg's own
// messages do not appear; the failed record is then released by close and destroy.
TEST_P(ReaderOpenFailures, refuses_with_the_fixed_text)
{
    const open_failure_case &c = GetParam();
    temp_dir dir;
    const std::string path = dir.file("input");
    c.make(path);
    media_file *file = media_file_create();
    CaptureStderr();
    const int result = media_file_open(file, path.c_str(), media_file_read);
    const std::string printed = GetCapturedStderr();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printed, c.expected_stderr);
    EXPECT_EQ(file->mode, media_file_read);
    EXPECT_EQ(file->opened, 1);
    EXPECT_EQ(media_file_close(file, media_file_read), 1);
    EXPECT_EQ(file->format_ctx, nullptr);
    media_file_destroy(file);
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string sibling(const std::string &path, const std::string &name)
{
    return (std::filesystem::path(path).parent_path() / name).string();
}

void write_text(const std::string &path, const std::string &text)
{
    write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// One second of the tone as a WAV file named `name` in the folder of `path`.
void write_sound_beside(const std::string &path, const std::string &name)
{
    write_tone_file(sibling(path, name), 8000, 1, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Media, ReaderOpenFailures,
    testing::Values(open_failure_case{"missing", [](const std::string &) {}, "open input file error\n"},
                    open_failure_case{"empty", [](const std::string &p) { write_bytes(p, {}); }, "open input file error\n"},
                    open_failure_case{"garbage",
                                      [](const std::string &p) {
                                          std::mt19937 random(7);
                                          std::vector<uint8_t> bytes(20000);
                                          for (uint8_t &b : bytes)
                                              b = static_cast<uint8_t>(random());
                                          write_bytes(p, bytes);
                                      },
                                      "open input file error\n"},
                    open_failure_case{"no_audio_stream",
                                      [](const std::string &p) { mux_streams(p, "nut", {video_stream(20)}); }, ""},
                    // Lists of other files, which FFmpeg would open in turn: a readable sound file
                    // or a FIFO, whose open waits for a writer that never comes.
                    open_failure_case{"concat_list_of_a_sound_file",
                                      [](const std::string &p) {
                                          write_sound_beside(p, "good.wav");
                                          write_text(p, "ffconcat version 1.0\nfile good.wav\n");
                                      },
                                      "open input file error\n"},
#ifndef _WIN32 // Windows has no FIFO among its files
                    open_failure_case{"concat_list_of_a_fifo",
                                      [](const std::string &p) {
                                          mkfifo(sibling(p, "ff").c_str(), 0600);
                                          write_text(p, "ffconcat version 1.0\nfile ff\n");
                                      },
                                      "open input file error\n"},
#endif
                    open_failure_case{"hls_playlist_of_a_sound_file",
                                      [](const std::string &p) {
                                          write_sound_beside(p, "good.wav");
                                          write_text(p, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\ngood.wav\n"
                                                        "#EXT-X-ENDLIST\n");
                                      },
                                      "open input file error\n"}),
    [](const testing::TestParamInfo<open_failure_case> &info) { return std::string(info.param.name); });

// A file cut short plays what it holds and then ends, as at the end of the file.
TEST(MediaReader, ends_a_truncated_file_after_what_it_holds)
{
    for (const char *extension : {"wav", "mp3"}) {
        temp_dir dir;
        const std::string path = dir.file(std::string("cut.") + extension);
        ASSERT_TRUE(write_tone_file(path, 8000, 1, 4.0));
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);

        CaptureStderr(); // the cut packet may fail to decode, with its fixed text
        const decoded_file decoded = decode_file(path);
        GetCapturedStderr();
        ASSERT_EQ(decoded.open_result, 1) << extension;
        EXPECT_EQ(decoded.last_result, 0) << extension;
        const double seconds = static_cast<double>(decoded.pcm.size()) / bytes_per_sample(decoded.sample_format) / 8000;
        EXPECT_GT(seconds, 1.5) << extension;
        EXPECT_LT(seconds, 2.5) << extension;
    }
}

// A WAV file padded with zeros after its sound (sparse: it costs no disk) makes FFmpeg walk the
// zeros 8 bytes at a time: 16 GiB would hold the open for half an hour. The open gives up within
// its bound instead and refuses the file; a record opened next is not hurt by the one given up.
TEST(MediaReader, gives_up_on_a_wav_file_padded_with_zeros)
{
    temp_dir dir;
    const std::string padded = dir.file("padded.wav"), plain = dir.file("plain.wav");
    const std::vector<int16_t> sound = tone_pcm(8000, 1, 16000);
    ASSERT_TRUE(write_pcm_file(padded, 8000, 1, sound));
    ASSERT_TRUE(write_pcm_file(plain, 8000, 1, sound));
    std::filesystem::resize_file(padded, uintmax_t{16} << 30);

    media_file *file = media_file_create();
    CaptureStderr();
    EXPECT_EQ(media_file_open(file, padded.c_str(), media_file_read), -1);
    EXPECT_EQ(GetCapturedStderr(), "Couldn't find stream information\n");
    media_file_close(file, media_file_read);
    ASSERT_EQ(media_file_open(file, plain.c_str(), media_file_read), 1);
    std::vector<uint8_t> pcm;
    EXPECT_EQ(decode_rest(file, pcm), 0);
    EXPECT_EQ(pcm, as_bytes(sound));
    media_file_destroy(file);
}

struct seek_case {
    int64_t samples;   // length of an 8000 Hz mono WAV
    float fraction;
    int target_seconds;
};

void PrintTo(const seek_case &c, std::ostream *out)
{
    *out << c.samples << " samples, fraction " << c.fraction;
}

class ReaderSeek : public testing::TestWithParam<seek_case> {};

// A seek lands on the whole second at or below the fraction (computed from the single-precision
// fraction) and decoding restarts cleanly there: what follows is the file from that second on.
TEST_P(ReaderSeek, lands_on_the_whole_second_below)
{
    const seek_case &c = GetParam();
    temp_dir dir;
    const std::string path = dir.file("long.wav");
    const std::vector<uint8_t> source = tone_bytes(8000, c.samples);
    ASSERT_TRUE(write_pcm_file(path, 8000, 1, tone_pcm(8000, 1, c.samples)));

    media_file *file = media_file_create();
    ASSERT_EQ(media_file_open(file, path.c_str(), media_file_read), 1);
    uint8_t *data;
    int length;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(media_file_decode_next(file, &data, &length), 1);
    // Once from the middle of the file and once after its end, when the decoder was drained.
    const size_t from = static_cast<size_t>(c.target_seconds) * 8000 * 2;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(media_file_seek(file, c.fraction), 1);
        std::vector<uint8_t> rest;
        EXPECT_EQ(decode_rest(file, rest), 0);
        ASSERT_EQ(rest.size(), source.size() - from) << "round " << round;
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), source.begin() + static_cast<std::ptrdiff_t>(from)));
    }
    media_file_destroy(file);
}

INSTANTIATE_TEST_SUITE_P(Media, ReaderSeek,
                         testing::Values(seek_case{80000, 0.7f, 6}, seek_case{80000, 0.99f, 9},
                                         seek_case{84000, 0.5f, 5}, seek_case{84000, 1.0f, 10},
                                         seek_case{84000, 0.0f, 0}));

struct exact_seek_case {
    const char *extension;
    int sample_rate;
    double tolerance;   // from a decoding from the start, in fractions of full scale (0: exact)
};

void PrintTo(const exact_seek_case &c, std::ostream *out)
{
    *out << c.extension;
}

class ReaderExactSeek : public testing::TestWithParam<exact_seek_case> {};

// In every format, a seek goes on from exactly the whole second at or below the target: what
// follows is what a decoding from the start gives from that sample on. A sample too early or too
// late shows in the tone (a one-sample shift is 0.03 of full scale at 440 Hz and 44100 Hz).
TEST_P(ReaderExactSeek, goes_on_from_the_whole_second_below_in_every_format)
{
    const exact_seek_case &c = GetParam();
    temp_dir dir;
    const std::string path = dir.file(std::string("tone.") + c.extension);
    ASSERT_TRUE(write_tone_file(path, c.sample_rate, 2, 6.2));
    const decoded_file whole = decode_file(path);
    ASSERT_EQ(whole.open_result, 1);
    const std::vector<double> reference = pcm_as_fractions(whole.pcm, whole.sample_format);

    media_file *file = media_file_create();
    ASSERT_EQ(media_file_open(file, path.c_str(), media_file_read), 1);
    // Forward, backward, to the start, to the very end of a second, and onto the last second.
    const struct {
        int64_t target_ms;
        int64_t landing_ms;
    } seeks[] = {{2500, 2000}, {1999, 1000}, {0, 0}, {4999, 4000}, {6100, 6000}, {3000, 3000}};
    for (const auto &seek : seeks) {
        SCOPED_TRACE(seek.target_ms);
        EXPECT_EQ(media_file_seek_ms(file, seek.target_ms), seek.landing_ms);
        std::vector<uint8_t> rest;
        EXPECT_EQ(decode_rest(file, rest), 0);
        const std::vector<double> after = pcm_as_fractions(rest, whole.sample_format);
        const size_t from = static_cast<size_t>(seek.landing_ms / 1000 * c.sample_rate) * 2;
        ASSERT_GE(reference.size(), from);
        EXPECT_EQ(after.size(), reference.size() - from);
        // The first half second shows where the decoding went on; a lossy decoder's output may
        // differ a little by its own noise filling, which depends on where it started.
        const size_t compared = std::min({after.size(), reference.size() - from, static_cast<size_t>(c.sample_rate)});
        double largest = 0;
        for (size_t i = 0; i < compared; ++i)
            largest = std::max(largest, std::fabs(after[i] - reference[from + i]));
        EXPECT_LE(largest, c.tolerance);
    }
    media_file_destroy(file);
}

INSTANTIATE_TEST_SUITE_P(Media, ReaderExactSeek,
                         testing::Values(exact_seek_case{"wav", 44100, 0}, exact_seek_case{"flac", 44100, 0},
                                         exact_seek_case{"mp3", 44100, 0.002}, exact_seek_case{"ogg", 44100, 0.002},
                                         exact_seek_case{"opus", 48000, 0.002}, exact_seek_case{"m4a", 44100, 0.02}),
                         [](const testing::TestParamInfo<exact_seek_case> &info) {
                             return std::string(info.param.extension);
                         });

// The duration is truncated to whole milliseconds; the bit rate is the container's.
TEST(MediaReader, reports_the_duration_in_whole_milliseconds)
{
    temp_dir dir;
    const std::string path = dir.file("odd.wav");
    ASSERT_TRUE(write_pcm_file(path, 8000, 1, tone_pcm(8000, 1, 84007))); // 10.500875 s
    const decoded_file decoded = decode_file(path);
    ASSERT_EQ(decoded.info_result, 1);
    EXPECT_EQ(decoded.duration_ms, 10500);
    EXPECT_NEAR(decoded.bit_rate, 128000, 1000); // 16-bit mono at 8000 Hz, and the header
}

// Calls on records that are not open readers are refused and write nothing.
TEST(MediaReader, refuses_records_that_are_not_open_readers)
{
    temp_dir dir;
    const std::string wav = dir.file("a.wav");
    ASSERT_TRUE(write_tone_file(wav, 8000, 1, 0.2));

    media_file *never_opened = media_file_create();
    media_file *writer = media_file_create();
    ASSERT_EQ(media_file_open(writer, dir.file("out.wav").c_str(), media_file_write), 1);
    media_file *failed_reader = media_file_create();
    CaptureStderr();
    EXPECT_EQ(media_file_open(failed_reader, dir.file("missing.wav").c_str(), media_file_read), -1);
    GetCapturedStderr();

    for (media_file *file : {static_cast<media_file *>(nullptr), never_opened, writer, failed_reader}) {
        int values[5] = {7, 7, 7, 7, 7};
        EXPECT_EQ(media_file_stream_info(file, &values[0], &values[1], &values[2], &values[3], &values[4]), -1);
        EXPECT_EQ(values[0] + values[1] + values[2] + values[3] + values[4], 35);
        EXPECT_EQ(media_file_seek(file, 0.5f), -1);
        uint8_t *data = nullptr;
        int length = 7;
        EXPECT_EQ(media_file_decode_next(file, &data, &length), -1);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 7);
    }

    // An open reader is not opened again over what it holds.
    media_file *reader = media_file_create();
    ASSERT_EQ(media_file_open(reader, wav.c_str(), media_file_read), 1);
    AVFormatContext *held = reader->format_ctx.get();
    EXPECT_EQ(media_file_open(reader, wav.c_str(), media_file_read), -1);
    EXPECT_EQ(media_file_open(reader, wav.c_str(), media_file_write), 0);
    EXPECT_EQ(reader->format_ctx.get(), held);
    EXPECT_EQ(reader->mode, media_file_read);
    // A close in the other mode releases nothing; the record's own mode does.
    EXPECT_EQ(media_file_close(reader, media_file_write), 1);
    EXPECT_EQ(reader->format_ctx.get(), held);

    for (media_file *file : {never_opened, writer, failed_reader, reader})
        media_file_destroy(file);
}

// An unknown mode opens nothing; closing twice, or closing and then destroying, releases once.
TEST(MediaReader, closes_once_and_refuses_unknown_modes)
{
    temp_dir dir;
    const std::string wav = dir.file("a.wav");
    ASSERT_TRUE(write_tone_file(wav, 8000, 1, 0.2));

    media_file *file = media_file_create();
    EXPECT_EQ(media_file_open(file, wav.c_str(), 2), 0);
    EXPECT_EQ(file->format_ctx, nullptr);
    EXPECT_EQ(file->mode, 2);
    EXPECT_EQ(file->opened, 1);

    ASSERT_EQ(media_file_open(file, wav.c_str(), media_file_read), 1);
    uint8_t *data;
    int length;
    ASSERT_EQ(media_file_decode_next(file, &data, &length), 1);
    EXPECT_EQ(file->decoded, 1);
    EXPECT_EQ(media_file_close(file, media_file_read), 1);
    EXPECT_EQ(file->format_ctx, nullptr);
    EXPECT_EQ(file->buffer, nullptr);
    EXPECT_EQ(file->buffer_size, 0);
    EXPECT_EQ(file->dec_ctx, nullptr);
    EXPECT_EQ(file->mode, media_file_read);
    EXPECT_EQ(media_file_close(file, media_file_read), 1);
    EXPECT_EQ(media_file_decode_next(file, &data, &length), -1);

    // The closed record opens again, as the joining reuses its input record.
    ASSERT_EQ(media_file_open(file, wav.c_str(), media_file_read), 1);
    EXPECT_EQ(file->buffer_size, media_file_decode_buffer_bytes);
    media_file_destroy(file);
    media_file_destroy(nullptr);
}

} // namespace
