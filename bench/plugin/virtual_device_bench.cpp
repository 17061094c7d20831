// The virtual audio device through PortAudio's blocking ALSA streams:
//
// - at real-time pacing, the CPU it costs per second of audio (the process's CPU time over the
//   audio time, counter "cpu_per_audio_s"; 0.001 is a millisecond of CPU a second);
// - unpaced, how fast audio is written and read (items are frames; counter "x_real_time" is
//   audio seconds moved per wall second).
//
// Each stream is 16-bit at the rate and channel count the arguments give, with the library's
// 1024 frames a buffer and 0.2 s latency; playback keeps its WAV file in a temporary folder.
#include "sound/alsa_quiet_scope.h"
#include "sound/virtual/virtual_plugin_path.h"
#include "sound/engine_alsa_config.h"
#include "process_cost.h"

#include <benchmark/benchmark.h>
#include <portaudio.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double seconds_per_transfer = 1.0;

double wall_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One virtual PCM of each direction at `speed`, PortAudio started on them, and a started stream.
class bench_stream {
public:
    bench_stream(bool input, const char *speed, int channels, double rate) : input_(input), channels_(channels)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "phoneaud-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        dir_ = pattern;
        const std::string speed_key = std::string("  speed \"") + speed + "\"\n";
        const std::string definitions = "pcm_type.phoneaud_virtual { lib \"" + virtual_plugin_path() + "\" }\n" +
                                        "pcm.!bench_out {\n  type phoneaud_virtual\n  stream \"playback\"\n" + speed_key +
                                        "  record \"" + dir_ + "/kept.wav\"\n}\n" +
                                        "pcm.!bench_in {\n  type phoneaud_virtual\n  stream \"capture\"\n" + speed_key +
                                        "  tone 440\n}\n";
        if (engine_alsa_config_set(definitions) != 0 || Pa_Initialize() != paNoError)
            return;
        started_ = true;
        const PaDeviceIndex device = find(input ? "bench_in" : "bench_out");
        const PaStreamParameters parameters{device, channels, paInt16, 0.2, nullptr};
        if (device == paNoDevice ||
            Pa_OpenStream(&stream_, input ? &parameters : nullptr, input ? nullptr : &parameters, rate, 1024, paNoFlag,
                          nullptr, nullptr) != paNoError ||
            Pa_StartStream(stream_) != paNoError)
            stream_ = nullptr;
        audio_.resize(static_cast<size_t>(rate * seconds_per_transfer) * channels);
    }
    ~bench_stream()
    {
        if (stream_)
            Pa_CloseStream(stream_);
        if (started_)
            Pa_Terminate();
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }
    bench_stream(const bench_stream &) = delete;
    bench_stream &operator=(const bench_stream &) = delete;

    bool ready() const { return stream_ != nullptr; }
    unsigned long frames() const { return static_cast<unsigned long>(audio_.size() / channels_); }

    // One transfer of seconds_per_transfer of audio.
    bool transfer()
    {
        return (input_ ? Pa_ReadStream(stream_, audio_.data(), frames())
                       : Pa_WriteStream(stream_, audio_.data(), frames())) == paNoError;
    }

private:
    const alsa_quiet_scope quiet_;

    static PaDeviceIndex find(const char *name)
    {
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
            if (std::string(Pa_GetDeviceInfo(i)->name) == name)
                return i;
        return paNoDevice;
    }

    bool input_;
    size_t channels_;
    bool started_ = false;
    std::string dir_;
    PaStream *stream_ = nullptr;
    std::vector<int16_t> audio_;
};

void run(benchmark::State &state, bool input, const char *speed)
{
    const int channels = static_cast<int>(state.range(1));
    bench_stream stream(input, speed, channels, static_cast<double>(state.range(0)));
    if (!stream.ready()) {
        state.SkipWithError("no virtual device");
        return;
    }
    const double cpu_before = process_cpu_seconds();
    const double wall_before = wall_seconds();
    double audio_seconds = 0;
    for (auto _ : state) {
        if (!stream.transfer()) {
            state.SkipWithError("transfer failed");
            return;
        }
        audio_seconds += seconds_per_transfer;
    }
    const double cpu = process_cpu_seconds() - cpu_before;
    const double wall = wall_seconds() - wall_before;
    // Frames a CPU second says little about a paced stream, which mostly waits.
    if (std::string(speed) == "0")
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * stream.frames());
    state.counters["cpu_per_audio_s"] = cpu / audio_seconds;
    state.counters["x_real_time"] = audio_seconds / wall;
}

void BM_real_time_playback(benchmark::State &state)
{
    run(state, false, "1");
}

void BM_real_time_capture(benchmark::State &state)
{
    run(state, true, "1");
}

void BM_unpaced_playback(benchmark::State &state)
{
    run(state, false, "0");
}

void BM_unpaced_capture(benchmark::State &state)
{
    run(state, true, "0");
}

// Arguments: rate, channels. A handset's rate, and a music stream's.
void formats(benchmark::internal::Benchmark *bench)
{
    bench->ArgNames({"rate", "channels"})->Args({8000, 1})->Args({48000, 2})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_real_time_playback)->Apply(formats)->Iterations(5);
BENCHMARK(BM_real_time_capture)->Apply(formats)->Iterations(5);
BENCHMARK(BM_unpaced_playback)->Apply(formats);
BENCHMARK(BM_unpaced_capture)->Apply(formats);

} // namespace

BENCHMARK_MAIN();
