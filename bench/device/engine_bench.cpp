// The cost of one audio_engine_open on the virtual sound system's built-in devices: PortAudio
// started afresh (every host interface probed, every virtual PCM opened once), the device list
// built from the sound-system layer and the handset selection run. The stop that each user makes
// after it is not timed.
#include "device/audio_engine.h"
#include "private_sound_system.h"
#if PHONEAUD_BENCH_SERVER
#include "private_sound_server.h"
#endif

#include <benchmark/benchmark.h>

namespace {

void audio_engine_open_and_stop(benchmark::State &state)
{
    engine_device output;
    for (auto _ : state) {
        const int started = audio_engine_open();
        state.PauseTiming();
        const bool found = started == 0 && audio_engine_default_output(output);
        audio_engine_stop();
        state.ResumeTiming();
        if (!found) {
            state.SkipWithError("the engine did not start with a default output device");
            break;
        }
    }
}

void BM_audio_engine_open(benchmark::State &state)
{
    private_sound_system sound_system;
    if (!sound_system.ready()) {
        state.SkipWithError("no directory for the sound system");
        return;
    }
    audio_engine_open_and_stop(state);
}
BENCHMARK(BM_audio_engine_open)->Unit(benchmark::kMillisecond);

#if PHONEAUD_BENCH_SERVER
// On the pulse layer: the server's facts read on the connection kept from the last start, then
// PortAudio started with one PCM of alsa-lib's pulse plugin per device, probed on stand-ins.
void BM_audio_engine_open_pulse(benchmark::State &state)
{
    const std::unique_ptr<sound_server> server = bench_sound_server(state);
    if (server)
        audio_engine_open_and_stop(state);
}
BENCHMARK(BM_audio_engine_open_pulse)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
