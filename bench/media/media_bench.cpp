// The media file beside the ffmpeg command line doing the same work in the same run: decoding a
// 60 s MP3, WAV and AAC (.m4a), encoding 60 s of PCM to MP3 at 64000 bit/s and to WAV, and
// joining ten 60 s MP3 files. Each benchmark reports its own time, the command line's for the
// same work (ffmpeg_ms, which includes starting the process: ffmpeg_start_ms), the ratio of the
// two, and the ratio to the command line's time less its start (ratio_to_work). The hot paths'
// own figures are per step, a step being one media_file_decode_next call, one media_file_write_pcm
// call of a whole encoder frame, or one joined packet: us_per_step, beside a bare FFmpeg loop
// doing the same steps with no conversion (bare_us_per_step) and their quotient (bare_ratio).
// Allocation counts are per step once the loop is under way: the whole process's (allocs, with
// operator new), operator new's alone (news), and those of the bare FFmpeg loop (bare_allocs),
// so that what the library itself adds is the difference.
#include "alloc_counter.h"
#include "media/media_file.h"
#include "process_cost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int sample_rate = 44100;
constexpr int channels = 2;
constexpr int seconds = 60;
constexpr int join_inputs = 10;
constexpr int ffmpeg_runs = 3;
// Calls before the loop counts as under way: the decoder's and the muxer's first allocations.
constexpr int warm_up_packets = 16;

struct bench_files {
    std::filesystem::path dir;
    std::string mp3, wav, m4a, pcm, join_list, mp3_output, wav_output;
    std::vector<std::string> inputs;
    std::vector<const char *> input_names;
};
bench_files files;
double ffmpeg_start_ms = 0;

using bench_clock = std::chrono::steady_clock;

double seconds_since(bench_clock::time_point start)
{
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

std::vector<int16_t> tone(int64_t samples_per_channel)
{
    std::vector<int16_t> pcm(static_cast<size_t>(samples_per_channel * channels));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(10000 * std::sin(0.0627 * static_cast<double>(i / channels) * (1 + i % channels))));
    return pcm;
}

// Runs the ffmpeg command line; its wall time in seconds, or -1 when it failed.
double timed_ffmpeg(const std::vector<std::string> &arguments)
{
    const auto start = bench_clock::now();
    return run_ffmpeg(arguments) ? seconds_since(start) : -1;
}

double mean_ffmpeg_seconds(const std::vector<std::string> &arguments)
{
    double total = 0;
    for (int run = 0; run < ffmpeg_runs; ++run) {
        const double run_seconds = timed_ffmpeg(arguments);
        if (run_seconds < 0)
            return -1;
        total += run_seconds;
    }
    return total / ffmpeg_runs;
}

// Allocations made from the moment `begin` was called to `end`, per counted step.
class alloc_window {
public:
    void begin()
    {
        mallocs_ = malloc_calls();
        news_ = new_calls();
        steps_ = 0;
    }
    void step() { ++steps_; }
    // For a count taken around a whole run: the steps it is spread over.
    void spread_over(uint64_t steps) { steps_ = steps; }
    uint64_t steps() const { return steps_; }
    void end()
    {
        mallocs_ = malloc_calls() - mallocs_;
        news_ = new_calls() - news_;
    }
    double mallocs_per_step() const { return steps_ ? static_cast<double>(mallocs_) / static_cast<double>(steps_) : 0; }
    double news_per_step() const { return steps_ ? static_cast<double>(news_) / static_cast<double>(steps_) : 0; }

private:
    uint64_t mallocs_ = 0, news_ = 0, steps_ = 0;
};

// The time of whole runs of the library's loop and of the bare FFmpeg loop, and the steps each run
// took, for the figures per step.
struct step_timing {
    double own_seconds = 0, bare_seconds = 0;
    uint64_t own_steps = 0, bare_steps = 0;
    int runs = 0;
};

// Times one run of `loop`, which returns its steps, into `seconds` and `steps`.
template <typename Loop>
double timed_run(Loop loop, double &seconds, uint64_t &steps)
{
    const auto start = bench_clock::now();
    steps += loop();
    const double elapsed = seconds_since(start);
    seconds += elapsed;
    return elapsed;
}

void report(benchmark::State &state, const step_timing &timing, double ffmpeg_seconds, const alloc_window &own,
            const alloc_window &bare)
{
    const double own_seconds = timing.own_seconds / timing.runs;
    state.counters["ffmpeg_ms"] = ffmpeg_seconds * 1000;
    state.counters["ffmpeg_start_ms"] = ffmpeg_start_ms;
    state.counters["ratio"] = ffmpeg_seconds > 0 ? own_seconds / ffmpeg_seconds : 0;
    const double ffmpeg_work = ffmpeg_seconds - ffmpeg_start_ms / 1000;
    state.counters["ratio_to_work"] = ffmpeg_work > 0 ? own_seconds / ffmpeg_work : 0;
    const double own_step = timing.own_steps ? timing.own_seconds / static_cast<double>(timing.own_steps) : 0;
    const double bare_step = timing.bare_steps ? timing.bare_seconds / static_cast<double>(timing.bare_steps) : 0;
    state.counters["us_per_step"] = own_step * 1e6;
    state.counters["bare_us_per_step"] = bare_step * 1e6;
    state.counters["bare_ratio"] = bare_step > 0 ? own_step / bare_step : 0;
    if (alloc_counting_available()) {
        state.counters["allocs"] = own.mallocs_per_step();
        state.counters["news"] = own.news_per_step();
        state.counters["bare_allocs"] = bare.mallocs_per_step();
    }
}

// Decodes a whole file through the reader; `window` counts from the warm-up on. The calls that
// returned 1.
uint64_t decode_with_reader(const std::string &path, alloc_window *window)
{
    uint64_t calls = 0;
    media_file *file = media_file_create();
    if (media_file_open(file, path.c_str(), media_file_read) == 1) {
        uint8_t *data;
        int length;
        for (; media_file_decode_next(file, &data, &length) == 1; ++calls) {
            benchmark::DoNotOptimize(data);
            if (!window)
                continue;
            if (calls == warm_up_packets)
                window->begin();
            window->step();
        }
        if (window)
            window->end();
    }
    media_file_destroy(file);
    return calls;
}

// The same steps with FFmpeg alone: read, send, receive, no conversion. The packets read.
uint64_t decode_bare(const std::string &path, alloc_window &window)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return 0;
    avformat_find_stream_info(format, nullptr);
    const AVCodec *codec = avcodec_find_decoder(format->streams[0]->codecpar->codec_id);
    AVCodecContext *decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[0]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    uint64_t packets = 0;
    for (; av_read_frame(format, packet) >= 0; ++packets) {
        if (packets == warm_up_packets)
            window.begin();
        avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(decoder, frame) == 0)
            benchmark::DoNotOptimize(frame->data[0]);
        window.step();
    }
    window.end();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return packets;
}

void bm_decode(benchmark::State &state, const std::string *path)
{
    step_timing timing;
    alloc_window own, bare;
    for (auto _ : state) {
        state.SetIterationTime(timed_run([&] { return decode_with_reader(*path, nullptr); }, timing.own_seconds, timing.own_steps));
        timed_run([&] { return decode_bare(*path, bare); }, timing.bare_seconds, timing.bare_steps);
        ++timing.runs;
    }
    decode_with_reader(*path, &own);
    decode_bare(*path, bare);
    report(state, timing, mean_ffmpeg_seconds({"-i", *path, "-f", "null", "-"}), own, bare);
}

// One encoding: the file written and the command line's encoder for it.
struct encode_case {
    const std::string *output;
    const char *ffmpeg_codec;
    const char *ffmpeg_bit_rate; // null for a codec without one
};

// Encodes the PCM through the writer in blocks of one frame. The blocks written.
uint64_t encode_with_writer(const std::vector<int16_t> &pcm, const std::string &output, alloc_window *window)
{
    uint64_t blocks = 0;
    media_file *file = media_file_create();
    if (media_file_open(file, output.c_str(), media_file_write) == 1 &&
        media_file_prepare_encoder(file, 64000, sample_rate, channels) == 1) {
        const int block_bytes = file->frame_samples * channels * 2;
        const auto *data = reinterpret_cast<const uint8_t *>(pcm.data());
        blocks = pcm.size() * 2 / static_cast<size_t>(block_bytes);
        for (size_t block = 0; block < blocks; ++block) {
            if (window && block == warm_up_packets)
                window->begin();
            media_file_write_pcm(file, data + block * block_bytes, block_bytes);
            if (window)
                window->step();
        }
        if (window)
            window->end();
    }
    media_file_destroy(file);
    return blocks;
}

// The encoder's 16-bit input: interleaved when it takes that, else planar.
AVSampleFormat bare_sample_format(const AVCodec *codec)
{
    for (const AVSampleFormat *format = codec->sample_fmts; format && *format != AV_SAMPLE_FMT_NONE; ++format)
        if (*format == AV_SAMPLE_FMT_S16)
            return AV_SAMPLE_FMT_S16;
    return AV_SAMPLE_FMT_S16P;
}

// The same steps with FFmpeg alone: the same PCM put into one reused frame in the encoder's layout,
// the frame sent, each packet written. The blocks sent.
uint64_t encode_bare(const std::vector<int16_t> &pcm, const std::string &output, alloc_window &window)
{
    AVFormatContext *format = nullptr;
    avformat_alloc_output_context2(&format, nullptr, nullptr, output.c_str());
    AVStream *stream = avformat_new_stream(format, nullptr);
    const AVCodec *codec = avcodec_find_encoder(format->oformat->audio_codec);
    AVCodecContext *encoder = avcodec_alloc_context3(codec);
    encoder->bit_rate = 64000;
    encoder->sample_rate = sample_rate;
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->sample_fmt = bare_sample_format(codec);
    encoder->time_base = AVRational{1, sample_rate};
    const bool ready = avcodec_open2(encoder, codec, nullptr) >= 0 &&
                       avcodec_parameters_from_context(stream->codecpar, encoder) >= 0 &&
                       avio_open(&format->pb, output.c_str(), AVIO_FLAG_WRITE) >= 0 &&
                       avformat_write_header(format, nullptr) >= 0;
    // The writer's frame rule for codecs without a fixed frame: 4096 samples over all channels,
    // 2048 for 16-bit PCM.
    const int frame_size = encoder->frame_size > 1 ? encoder->frame_size : 2048 / channels;
    AVFrame *frame = av_frame_alloc();
    frame->format = encoder->sample_fmt;
    frame->nb_samples = frame_size;
    av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    av_frame_get_buffer(frame, 0);
    AVPacket *packet = av_packet_alloc();
    const bool planar = av_sample_fmt_is_planar(encoder->sample_fmt);
    const int blocks = ready ? seconds * sample_rate / frame_size : 0;
    for (int block = 0; block < blocks; ++block) {
        if (block == warm_up_packets)
            window.begin();
        av_frame_make_writable(frame);
        const int16_t *samples = pcm.data() + static_cast<size_t>(block) * frame_size * channels;
        if (planar) {
            for (int channel = 0; channel < channels; ++channel) {
                auto *plane = reinterpret_cast<int16_t *>(frame->extended_data[channel]);
                for (int i = 0; i < frame_size; ++i)
                    plane[i] = samples[i * channels + channel];
            }
        } else {
            memcpy(frame->data[0], samples, static_cast<size_t>(frame_size) * channels * 2);
        }
        frame->pts = static_cast<int64_t>(block) * frame_size;
        avcodec_send_frame(encoder, frame);
        while (avcodec_receive_packet(encoder, packet) == 0) {
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            av_interleaved_write_frame(format, packet);
        }
        window.step();
    }
    window.end();
    if (ready)
        av_write_trailer(format);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avio_closep(&format->pb);
    avformat_free_context(format);
    return static_cast<uint64_t>(blocks);
}

void bm_encode(benchmark::State &state, const encode_case *encoding)
{
    const std::vector<int16_t> pcm = tone(static_cast<int64_t>(seconds) * sample_rate);
    const std::string &output = *encoding->output;
    step_timing timing;
    alloc_window own, bare;
    for (auto _ : state) {
        state.SetIterationTime(timed_run([&] { return encode_with_writer(pcm, output, nullptr); }, timing.own_seconds, timing.own_steps));
        timed_run([&] { return encode_bare(pcm, output, bare); }, timing.bare_seconds, timing.bare_steps);
        ++timing.runs;
    }
    encode_with_writer(pcm, output, &own);
    encode_bare(pcm, output, bare);
    std::vector<std::string> command = {"-f", "s16le", "-ar", std::to_string(sample_rate), "-ac", std::to_string(channels),
                                        "-i", files.pcm, "-c:a", encoding->ffmpeg_codec};
    if (encoding->ffmpeg_bit_rate)
        command.insert(command.end(), {"-b:a", encoding->ffmpeg_bit_rate});
    command.push_back(output);
    report(state, timing, mean_ffmpeg_seconds(command), own, bare);
}

int join_with_library()
{
    return media_file_join(files.mp3_output.c_str(), files.input_names.data(), static_cast<int>(files.input_names.size()));
}

// The same copy with FFmpeg alone, counted over the whole run as the library's is. The packets
// written.
uint64_t join_bare(alloc_window &window)
{
    AVFormatContext *output = nullptr;
    avformat_alloc_output_context2(&output, nullptr, nullptr, files.mp3_output.c_str());
    AVStream *stream = avformat_new_stream(output, nullptr);
    AVPacket *packet = av_packet_alloc();
    window.begin();
    int64_t end = 0;
    bool ready = true;
    for (size_t i = 0; ready && i < files.inputs.size(); ++i) {
        AVFormatContext *input = nullptr;
        if (avformat_open_input(&input, files.inputs[i].c_str(), nullptr, nullptr) < 0)
            break;
        avformat_find_stream_info(input, nullptr);
        if (i == 0) {
            avcodec_parameters_copy(stream->codecpar, input->streams[0]->codecpar);
            stream->codecpar->codec_tag = 0;
            ready = avio_open(&output->pb, files.mp3_output.c_str(), AVIO_FLAG_WRITE) >= 0 &&
                    avformat_write_header(output, nullptr) >= 0;
        }
        const int64_t shift = end;
        while (ready && av_read_frame(input, packet) >= 0) {
            av_packet_rescale_ts(packet, input->streams[0]->time_base, stream->time_base);
            packet->pts += shift;
            packet->dts += shift;
            end = packet->dts + packet->duration;
            av_interleaved_write_frame(output, packet);
            window.step();
        }
        avformat_close_input(&input);
    }
    if (ready)
        av_write_trailer(output);
    window.end();
    av_packet_free(&packet);
    avio_closep(&output->pb);
    avformat_free_context(output);
    return window.steps();
}

void bm_join(benchmark::State &state)
{
    step_timing timing;
    alloc_window own, bare;
    for (auto _ : state) {
        // The library's joining copies the packets that the bare loop counts.
        uint64_t packets = 0;
        timed_run([&] { return packets = join_bare(bare); }, timing.bare_seconds, timing.bare_steps);
        state.SetIterationTime(timed_run(
            [&] {
                benchmark::DoNotOptimize(join_with_library());
                return packets;
            },
            timing.own_seconds, timing.own_steps));
        ++timing.runs;
    }
    // Both counts cover a whole joining, spread over its packets.
    join_bare(bare);
    own.begin();
    join_with_library();
    own.end();
    own.spread_over(bare.steps());
    report(state, timing,
           mean_ffmpeg_seconds({"-f", "concat", "-safe", "0", "-i", files.join_list, "-c", "copy", files.mp3_output}), own, bare);
}

const encode_case mp3_encoding{&files.mp3_output, "libmp3lame", "64k"};
const encode_case wav_encoding{&files.wav_output, "pcm_s16le", nullptr};

bool make_files()
{
    char pattern[] = "/tmp/phoneaud-media-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    files.dir = pattern;
    files.mp3 = (files.dir / "tone.mp3").string();
    files.wav = (files.dir / "tone.wav").string();
    files.m4a = (files.dir / "tone.m4a").string();
    files.pcm = (files.dir / "tone.pcm").string();
    files.mp3_output = (files.dir / "out.mp3").string();
    files.wav_output = (files.dir / "out.wav").string();
    files.join_list = (files.dir / "inputs.txt").string();
    const std::vector<int16_t> pcm = tone(static_cast<int64_t>(seconds) * sample_rate);
    for (const std::string *path : {&files.mp3, &files.wav, &files.m4a}) {
        media_file *file = media_file_create();
        bool ok = media_file_open(file, path->c_str(), media_file_write) == 1 &&
                  media_file_prepare_encoder(file, 64000, sample_rate, channels) == 1;
        for (size_t done = 0; ok && done < pcm.size() * 2;) {
            const int length = static_cast<int>(std::min<size_t>(8192, pcm.size() * 2 - done));
            const int left = media_file_write_pcm(file, reinterpret_cast<const uint8_t *>(pcm.data()) + done, length);
            ok = left >= 0;
            done += static_cast<size_t>(length - left);
        }
        media_file_destroy(file);
        if (!ok)
            return false;
    }
    std::ofstream(files.pcm, std::ios::binary).write(reinterpret_cast<const char *>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    std::ofstream list(files.join_list);
    for (int i = 0; i < join_inputs; ++i) {
        files.inputs.push_back((files.dir / ("input" + std::to_string(i) + ".mp3")).string());
        std::filesystem::copy_file(files.mp3, files.inputs.back());
        list << "file '" << files.inputs.back() << "'\n";
    }
    for (const std::string &input : files.inputs)
        files.input_names.push_back(input.c_str());
    return true;
}

} // namespace

BENCHMARK_CAPTURE(bm_decode, mp3_60s, &files.mp3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(bm_decode, wav_60s, &files.wav)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(bm_decode, aac_60s, &files.m4a)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(bm_encode, mp3_64k_60s, &mp3_encoding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(bm_encode, wav_60s, &wav_encoding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_join)->Name("bm_join/ten_mp3_60s")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!make_files()) {
        fprintf(stderr, "cannot make the benchmark's files\n");
        return 1;
    }
    // What starting the command line alone costs, as part of every ffmpeg_ms.
    ffmpeg_start_ms = mean_ffmpeg_seconds({"-f", "lavfi", "-i", "anullsrc=d=0.01", "-f", "null", "-"}) * 1000;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(files.dir, ignored);
    return 0;
}
