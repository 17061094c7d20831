// The cost of one audio_engine_open on the virtual sound system's built-in devices: PortAudio
// started afresh (every host interface probed, every virtual PCM opened once), the device list
// built from the sound-system layer and the handset selection run. The stop that each user makes
// after it is not timed.
#include "device/audio_engine.h"
#include "private_sound_system.h"

#include <benchmark/benchmark.h>

namespace {

void BM_audio_engine_open(benchmark::State &state)
{
    private_sound_system sound_system;
    if (!sound_system.ready()) {
        state.SkipWithError("no directory for the sound system");
        return;
    }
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
BENCHMARK(BM_audio_engine_open)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
