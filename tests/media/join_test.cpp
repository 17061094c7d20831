// Joining: coded packets copied in order onto one timeline, and the failures that stop it.
#include "media_fixtures.h"
#include "support/temp_dir.h"
#ifndef _WIN32
#include "support/child_process.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#ifdef _WIN32
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <cstdarg>
#endif

#include <sys/stat.h>
#include <unistd.h>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Input files made once per test: tones of different lengths, one a file.
class join_inputs {
public:
    std::string tone(const std::string &extension, double seconds, int sample_rate = 44100, int channels = 2)
    {
        const std::string name = std::to_string(seconds) + "s_" + std::to_string(sample_rate) + "." + extension;
        const std::string path = dir_.file(name);
        if (!std::filesystem::exists(path)) {
            EXPECT_TRUE(write_tone_file(path, sample_rate, channels, seconds)) << path;
        }
        return path;
    }
    std::string file(const std::string &name) const { return dir_.file(name); }

private:
    temp_dir dir_;
};

int join(const std::string &output, const std::vector<std::string> &inputs)
{
    std::vector<const char *> names;
    for (const std::string &input : inputs)
        names.push_back(input.c_str());
    return media_file_join(output.c_str(), names.data(), static_cast<int>(names.size()));
}

// What a joining keeps of its inputs, in order: every packet byte for byte; of FLAC, whose frame
// headers the joining numbers anew, the frames' sound, which decodes bit for bit.
std::vector<uint8_t> concatenated_packets(const std::vector<std::string> &paths)
{
    std::vector<uint8_t> bytes;
    for (const std::string &path : paths) {
        const coded_stream coded = read_coded_stream(path);
        if (coded.codec == AV_CODEC_ID_FLAC) {
            const std::vector<uint8_t> pcm = decode_file(path).pcm;
            bytes.insert(bytes.end(), pcm.begin(), pcm.end());
            continue;
        }
        for (const coded_packet &packet : coded.packets)
            bytes.insert(bytes.end(), packet.data.begin(), packet.data.end());
    }
    return bytes;
}

std::vector<uint8_t> read_file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number of files in the folder of `path`.
std::ptrdiff_t files_beside(const std::string &path)
{
    const std::filesystem::directory_iterator folder(std::filesystem::path(path).parent_path());
    return std::distance(begin(folder), end(folder));
}

// What FFmpeg says while it reads the whole of `path`, demuxed and decoded; empty when it reads it
// without a warning. On Linux FFmpeg's own program reads it; a Windows build has no such program,
// so there FFmpeg's libraries read it in this process, their log collected at warning level.
#ifdef _WIN32
std::string ffmpeg_warnings;

void collect_ffmpeg_warning(void *, int level, const char *format, va_list arguments)
{
    if (level > AV_LOG_WARNING)
        return;
    char line[1024];
    vsnprintf(line, sizeof line, format, arguments);
    ffmpeg_warnings += line;
}

std::string ffmpeg_reading_warnings(const std::string &path)
{
    ffmpeg_warnings.clear();
    av_log_set_callback(collect_ffmpeg_warning);
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return "cannot open " + path;
    std::string failure;
    const AVCodec *codec = nullptr;
    const int stream = avformat_find_stream_info(format, nullptr) < 0
                           ? -1
                           : av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext *decoder = stream < 0 ? nullptr : avcodec_alloc_context3(codec);
    bool ready = decoder && avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) >= 0;
    if (ready) {
        // The packets' time base, which the decoder needs to account for the samples it skips
        // (FFmpeg's program sets it too).
        decoder->pkt_timebase = format->streams[stream]->time_base;
        ready = avcodec_open2(decoder, codec, nullptr) >= 0;
    }
    if (!ready) {
        failure = "no decoder for " + path;
    } else {
        AVPacket *packet = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) == 0)
                while (avcodec_receive_frame(decoder, frame) == 0) {
                }
            av_packet_unref(packet);
        }
        avcodec_send_packet(decoder, nullptr);
        while (avcodec_receive_frame(decoder, frame) == 0) {
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return failure + ffmpeg_warnings;
}
#else
std::string ffmpeg_reading_warnings(const std::string &path)
{
    const process_result ffmpeg = run_process({"ffmpeg", "-nostdin", "-v", "warning", "-i", path, "-f", "null", "-"});
    return ffmpeg.exit_code == 0 ? ffmpeg.err + ffmpeg.out : "ffmpeg exited with " + std::to_string(ffmpeg.exit_code);
}
#endif

double decoded_seconds(const std::string &path)
{
    const decoded_file decoded = decode_file(path);
    return decoded.open_result == 1 ? static_cast<double>(decoded.pcm.size()) /
                                          (bytes_per_sample(decoded.sample_format) * decoded.channels * decoded.sample_rate)
                                    : -1;
}

struct join_case {
    const char *name;
    const char *extension;         // of the inputs
    const char *output_extension;
    std::vector<double> seconds;   // one input of each length, in order; equal lengths are one file
    bool stores_times;             // the output container keeps the times it is given
};

void PrintTo(const join_case &c, std::ostream *out)
{
    *out << c.name;
}

class JoinFiles : public testing::TestWithParam<join_case> {};

// The output holds every input's packets byte for byte, in order, and plays as long as the
// inputs together. Where the container keeps times, the first input keeps its own and each later
// one starts where the one before ended.
TEST_P(JoinFiles, copies_every_packet_onto_one_timeline)
{
    const join_case &c = GetParam();
    join_inputs inputs;
    std::vector<std::string> paths;
    double total_seconds = 0;
    for (double seconds : c.seconds) {
        paths.push_back(inputs.tone(c.extension, seconds));
        total_seconds += decoded_seconds(paths.back());
    }
    const std::string output = inputs.file(std::string("joined.") + c.output_extension);
    ASSERT_EQ(join(output, paths), 1);

    const coded_stream joined = read_coded_stream(output);
    EXPECT_EQ(joined.codec, read_coded_stream(paths[0]).codec);
    EXPECT_TRUE(concatenated_packets({output}) == concatenated_packets(paths)) << "packets differ";
    // Each join may add the codec's priming and padding once.
    EXPECT_NEAR(decoded_seconds(output), total_seconds, 0.06 * static_cast<double>(c.seconds.size() - 1) + 0.001);
    // The container's duration adds up too.
    const decoded_file decoded = decode_file(output);
    EXPECT_NEAR(decoded.duration_ms / 1000.0, total_seconds, 0.15 * static_cast<double>(c.seconds.size()));

    if (!c.stores_times)
        return;
    // Each input's packets are expected where the one before ended, its last frame whole (the end
    // padding its decoder drops plays in the middle of the joined file); the first keeps its
    // times, except that a container without negative times moves a timeline that starts below 0
    // up to it (an Ogg Vorbis file starts at minus the encoder's delay).
    const bool negative_times = av_guess_format(nullptr, output.c_str(), nullptr)->flags & AVFMT_TS_NEGATIVE;
    std::vector<double> expected;
    double offset = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
        const coded_stream input = read_coded_stream(paths[k]);
        ASSERT_FALSE(input.packets.empty());
        const double tick = av_q2d(input.time_base);
        const int64_t start = input.packets.front().dts;
        if (k == 0)
            offset = negative_times || start >= 0 ? static_cast<double>(start) * tick : 0.0;
        for (const coded_packet &packet : input.packets)
            expected.push_back(offset + static_cast<double>(packet.dts - start) * tick);
        const coded_packet &last = input.packets.back();
        offset += static_cast<double>(last.dts + last.duration + last.padding - start) * tick;
    }
    ASSERT_EQ(joined.packets.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(static_cast<double>(joined.packets[i].dts) * av_q2d(joined.time_base), expected[i], 0.001)
            << "packet " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Media, JoinFiles,
    testing::Values(join_case{"one_mp3", "mp3", "mp3", {1.0}, false},
                    join_case{"two_mp3", "mp3", "mp3", {1.0, 0.5}, false},
                    join_case{"three_mp3", "mp3", "mp3", {1.0, 0.5, 1.5}, false},
                    join_case{"same_mp3_twice", "mp3", "mp3", {0.7, 0.7}, false},
                    join_case{"two_wav", "wav", "wav", {0.5, 1.0}, false},
                    join_case{"two_flac", "flac", "flac", {0.5, 1.0}, false},
                    join_case{"one_m4a", "m4a", "m4a", {1.0}, true},
                    join_case{"three_m4a", "m4a", "m4a", {1.0, 0.5, 0.7}, true},
                    join_case{"two_ogg", "ogg", "ogg", {1.0, 0.5}, false},
                    join_case{"ogg_into_nut", "ogg", "nut", {1.0, 0.5, 0.7}, true}),
    [](const testing::TestParamInfo<join_case> &info) { return std::string(info.param.name); });

// How the output names one of the inputs: the input's own name, a symbolic link to it, or a
// second hard link to it.
enum class output_name { same, symbolic_link, hard_link };

struct in_place_case {
    const char *extension;
    int output_input;   // the input that the output names
    output_name name;
};

// "all = all + take": an output that is one of its inputs, by any name, is read whole while the
// joined file is written and then holds the joining of the inputs as they were.
TEST(MediaJoin, joins_onto_one_of_its_own_inputs)
{
    const in_place_case cases[] = {
        {"wav", 1, output_name::same},        {"wav", 0, output_name::same},
        {"mp3", 0, output_name::same},        {"mp3", 1, output_name::same},
        {"flac", 1, output_name::same},       {"m4a", 0, output_name::same},
        {"wav", 0, output_name::hard_link},
#ifndef _WIN32 // Wine answers CreateSymbolicLinkW with success and makes no link
        {"mp3", 1, output_name::symbolic_link},
#endif
    };
    for (const in_place_case &c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " output is input " + std::to_string(c.output_input) + " by name " +
                     std::to_string(static_cast<int>(c.name)));
        join_inputs inputs;
        const std::vector<std::string> paths = {inputs.tone(c.extension, 1.0), inputs.tone(c.extension, 0.5)};
        const std::vector<uint8_t> expected = concatenated_packets(paths);
        const double expected_seconds = decoded_seconds(paths[0]) + decoded_seconds(paths[1]);
        std::string output = paths[static_cast<size_t>(c.output_input)];
        if (c.name != output_name::same) {
            const std::string link = inputs.file(std::string("link.") + c.extension);
            if (c.name == output_name::symbolic_link)
                std::filesystem::create_symlink(output, link);
            else
                std::filesystem::create_hard_link(output, link);
            output = link;
        }

        ASSERT_EQ(join(output, paths), 1);
        EXPECT_TRUE(concatenated_packets({output}) == expected) << "packets differ";
        EXPECT_NEAR(decoded_seconds(output), expected_seconds, 0.06);
        if (c.name == output_name::symbolic_link) {
            EXPECT_TRUE(std::filesystem::is_symlink(output)) << "the link stays a link to the joined file";
        }
        EXPECT_EQ(files_beside(output), c.name == output_name::same ? 2 : 3) << "no file left behind";
    }
}

// A joining onto one of its inputs that fails leaves that input as it was, byte for byte; an
// output that is no input is finished with the inputs before the failure, as always.
TEST(MediaJoin, a_failed_join_leaves_an_input_it_names_as_it_was)
{
    join_inputs inputs;
    const std::string a = inputs.tone("mp3", 1.0);
    const std::string b = inputs.tone("mp3", 0.5);
    const std::vector<uint8_t> before = read_file_bytes(a);
    CaptureStderr();
    EXPECT_EQ(join(a, {a, b, inputs.file("missing.mp3")}), -1);
    EXPECT_EQ(GetCapturedStderr(), "open input file error\n");
    EXPECT_TRUE(read_file_bytes(a) == before) << "the input was changed";
    EXPECT_EQ(files_beside(a), 2) << "no file left behind";
}

// A joined FLAC file is a clean FLAC file: its STREAMINFO block tells the joined length and the
// block sizes of all its frames, marks the checksum of the sound unknown (no input's covers it),
// its frames count on from input to input, and FFmpeg reads it without a single warning.
TEST(MediaJoin, joined_flac_tells_its_whole_length_and_counts_on)
{
    join_inputs inputs;
    const std::vector<std::string> paths = {inputs.tone("flac", 1.3), inputs.tone("flac", 0.7),
                                            inputs.tone("flac", 1.3)};
    const std::string output = inputs.file("joined.flac");
    ASSERT_EQ(join(output, paths), 1);

    const std::vector<uint8_t> file = read_file_bytes(output);
    ASSERT_GE(file.size(), 42u);
    ASSERT_EQ(std::string(file.begin(), file.begin() + 4), "fLaC");
    const uint8_t *info = file.data() + 8; // behind the marker and the block's header
    uint64_t samples = info[13] & 0x0F;
    for (int i = 14; i < 18; ++i)
        samples = samples << 8 | info[i];
    const decoded_file decoded = decode_file(output);
    ASSERT_EQ(decoded.open_result, 1);
    const size_t frame_bytes = static_cast<size_t>(bytes_per_sample(decoded.sample_format) * decoded.channels);
    EXPECT_EQ(samples, decoded.pcm.size() / frame_bytes);
    EXPECT_EQ(samples, static_cast<uint64_t>(std::llround(3.3 * 44100)));
    EXPECT_TRUE(std::all_of(info + 18, info + 34, [](uint8_t b) { return b == 0; })) << "the checksum is unknown";
    // The first input's last block is the shortest one that is not last.
    const std::vector<coded_packet> first_input = read_coded_stream(paths[0]).packets;
    EXPECT_EQ(info[0] << 8 | info[1], first_input.back().duration);

    const std::vector<coded_packet> packets = read_coded_stream(output).packets;
    for (size_t i = 1; i < packets.size(); ++i)
        ASSERT_GT(packets[i].pts, packets[i - 1].pts) << "packet " << i;

    EXPECT_EQ(ffmpeg_reading_warnings(output), "");
}

// A joined M4A or Opus file states the length it plays (an Ogg Opus file counts its pre-skip in,
// as a single one does), and FFmpeg reads it without a warning. An input's end padding, which
// its decoder drops at the end of that file, plays in the middle of the joined one.
TEST(MediaJoin, joined_m4a_and_opus_state_the_length_they_play)
{
    const struct {
        const char *extension;
        int sample_rate;
        bool counts_pre_skip;
    } cases[] = {{"m4a", 44100, false}, {"opus", 48000, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extension);
        join_inputs inputs;
        const std::vector<std::string> paths = {inputs.tone(c.extension, 1.0, c.sample_rate),
                                                inputs.tone(c.extension, 0.5, c.sample_rate),
                                                inputs.tone(c.extension, 0.7, c.sample_rate)};
        const std::string output = inputs.file(std::string("joined.") + c.extension);
        ASSERT_EQ(join(output, paths), 1);

        const auto stated_minus_played = [](const std::string &path) {
            return decode_file(path).duration_ms / 1000.0 - decoded_seconds(path);
        };
        // The duration is stated in whole milliseconds.
        EXPECT_NEAR(stated_minus_played(output), c.counts_pre_skip ? stated_minus_played(paths[0]) : 0.0, 0.0015);

        const std::vector<coded_packet> packets = read_coded_stream(output).packets;
        for (size_t i = 1; i < packets.size(); ++i)
            ASSERT_GT(packets[i].pts, packets[i - 1].pts) << "packet " << i;
        EXPECT_EQ(ffmpeg_reading_warnings(output), "");
    }
}

// A later input that cannot be read, or is in another codec, ends the joining with -1: the output
// is finished with the inputs before it, and the inputs after it are not read.
TEST(MediaJoin, ends_at_a_later_input_that_cannot_be_copied)
{
    join_inputs inputs;
    const std::string a = inputs.tone("mp3", 1.0);
    const std::string c = inputs.tone("mp3", 0.5);
    const struct {
        const char *name;
        std::string second;
        const char *expected_stderr;
    } cases[] = {{"missing", inputs.file("missing.mp3"), "open input file error\n"},
                 {"other_codec", inputs.tone("flac", 0.5), ""}};
    for (const auto &k : cases) {
        const std::string output = inputs.file(std::string("joined-") + k.name + ".mp3");
        CaptureStderr();
        EXPECT_EQ(join(output, {a, k.second, c}), -1) << k.name;
        EXPECT_EQ(GetCapturedStderr(), k.expected_stderr) << k.name;
        EXPECT_TRUE(concatenated_packets({output}) == concatenated_packets({a})) << k.name;
        EXPECT_NEAR(decoded_seconds(output), 1.0, 0.01) << k.name;
    }
}

// A joining that a later input ends early trims the end of the last input it copied, as a
// joining of that input alone does: an Opus file's end padding does not play.
TEST(MediaJoin, ended_early_trims_the_end_of_what_it_copied)
{
    join_inputs inputs;
    const std::string a = inputs.tone("opus", 1.3, 48000);
    const std::string alone = inputs.file("alone.opus");
    ASSERT_EQ(join(alone, {a}), 1);
    const std::string cut = inputs.file("cut.opus");
    CaptureStderr();
    EXPECT_EQ(join(cut, {a, inputs.file("missing.opus")}), -1);
    GetCapturedStderr();
    EXPECT_EQ(decode_file(cut).pcm.size(), decode_file(alone).pcm.size());
    EXPECT_EQ(decode_file(cut).pcm.size(), decode_file(a).pcm.size());
}

// Nothing is created when the first input is missing or in a codec the output cannot hold, or
// when there are no inputs at all (the array is then not read).
TEST(MediaJoin, creates_nothing_when_the_first_input_cannot_be_copied)
{
    join_inputs inputs;
    const std::string mp3 = inputs.tone("mp3", 0.5);
    const std::string flac = inputs.tone("flac", 0.5);
    const std::string output = inputs.file("out.mp3");

    CaptureStderr();
    EXPECT_EQ(join(output, {inputs.file("missing.mp3"), mp3}), -1);
    EXPECT_EQ(GetCapturedStderr(), "open input file error\n");
    EXPECT_EQ(join(output, {flac, mp3}), -1);
    EXPECT_EQ(join(inputs.file("out.flac"), {mp3}), -1);
    EXPECT_EQ(media_file_join(output.c_str(), nullptr, 0), -1);
    EXPECT_EQ(media_file_join(output.c_str(), nullptr, -3), -1);
    const char *names[] = {mp3.c_str()};
    EXPECT_EQ(media_file_join(nullptr, names, 1), -1);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(inputs.file("out.flac")));
}

// An output name that no container claims gives an MP3 file, with the writer's notice.
TEST(MediaJoin, writes_mp3_for_an_unknown_extension)
{
    join_inputs inputs;
    const std::string a = inputs.tone("mp3", 0.5);
    const std::string output = inputs.file("joined.unknown");
    CaptureStdout();
    EXPECT_EQ(join(output, {a, a}), 1);
    EXPECT_EQ(GetCapturedStdout(), "Could not deduce output format from file extension: using mp3.\n");
    const coded_stream joined = read_coded_stream(output);
    EXPECT_EQ(joined.format_name, "mp3");
    EXPECT_TRUE(concatenated_packets({output}) == concatenated_packets({a, a}));
}

#ifndef _WIN32 // Windows files have no owning user and group to give away
// An existing output that is no input and belongs to another user is written in place: it keeps
// its owner, group and rights (put in its place, a new file would hand it to the caller, and a
// sticky folder would refuse the rename).
TEST(MediaJoin, writes_another_users_output_in_place)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    join_inputs inputs;
    const std::string a = inputs.tone("mp3", 1.0);
    const std::string b = inputs.tone("mp3", 0.5);
    const std::string output = inputs.file("theirs.mp3");
    std::ofstream(output) << "an older take";
    constexpr uid_t nobody = 65534;
    ASSERT_EQ(chown(output.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(output.c_str(), 0640), 0);
    struct stat before;
    ASSERT_EQ(stat(output.c_str(), &before), 0);

    ASSERT_EQ(join(output, {a, b}), 1);
    struct stat after;
    ASSERT_EQ(stat(output.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, written in place";
    EXPECT_EQ(after.st_uid, nobody);
    EXPECT_EQ(after.st_gid, nobody);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_TRUE(concatenated_packets({output}) == concatenated_packets({a, b}));
    EXPECT_EQ(files_beside(output), 3) << "no file left behind";
}
#endif

// Sound that cannot be written makes the joining fail instead of leaving a silent gap: packets
// refused on the way (long inputs), or the end of the file (short ones, which the container
// buffers until its trailer).
TEST(MediaJoin, fails_when_the_output_cannot_be_written)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    join_inputs inputs;
    for (double seconds : {1.0, 30.0}) {
        const std::string input = inputs.tone("mp3", seconds);
        CaptureStdout(); // no extension: the MP3 notice
        EXPECT_EQ(join("/dev/full", {input, input}), -1) << seconds;
        GetCapturedStdout();
    }
}

} // namespace
