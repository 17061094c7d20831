// The cost of the handset's mixer paths on an idle module: one idle check of the monitor, one
// GetPhoneVolume (two acknowledged state changes, an engine start and stop, a mixer made and
// read), and the PhoneSetDeviceProp that starts the monitor. All run on the virtual sound
// system's built-in handset; GetPhoneVolume runs on the pulse layer too, against a PulseAudio and a
// PipeWire server of the benchmark's own.
#include "module/monitor.h"
#include "phoneaud/phoneaud.h"
#include "private_sound_system.h"
#if PHONEAUD_BENCH_SERVER
#include "private_sound_server.h"
#endif

#include <benchmark/benchmark.h>

namespace {

// The check is run by hand, with no monitor thread to run it as well.
void BM_idle_check(benchmark::State &state)
{
    private_sound_system sound_system;
    PhoneWindow window = PhoneCreateMessageWindow();
    if (!sound_system.ready() || !InitPhoneAudModule(window)) {
        state.SkipWithError("no module");
        PhoneDestroyMessageWindow(window);
        return;
    }
    // A check that cannot reach the mixer ends early and would measure nothing of interest.
    if (GetPhoneMute() == PHONE_ERROR_FAILED)
        state.SkipWithError("the virtual handset's mixer cannot be reached");
    if (!state.error_occurred()) {
        const auto module = module_current();
        for (auto _ : state)
            phone_tonrell_idlecheck(module.get());
    }
    UninitPhoneAudModule();
    PhoneDestroyMessageWindow(window);
}
BENCHMARK(BM_idle_check)->Unit(benchmark::kMillisecond);

// With the monitor thread running, as a host has it: the calls follow each other faster than the
// 2000 ms idle period, so no idle check comes between them.
void get_phone_volume_idle(benchmark::State &state)
{
    if (!InitPhoneAudModule(nullptr) || PhoneSetDeviceProp(u"HOLTEK USB PHONE") != 0) {
        state.SkipWithError("no module");
        return;
    }
    int32_t speaker = 0;
    int32_t wave = 0;
    if (GetPhoneVolume(&speaker, &wave) != PHONE_OK) {
        state.SkipWithError("the handset's volumes cannot be read");
        UninitPhoneAudModule();
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetPhoneVolume(&speaker, &wave));
        benchmark::DoNotOptimize(speaker);
        benchmark::DoNotOptimize(wave);
    }
    UninitPhoneAudModule();
}

void BM_get_phone_volume_idle(benchmark::State &state)
{
    private_sound_system sound_system;
    if (!sound_system.ready()) {
        state.SkipWithError("no virtual sound system");
        return;
    }
    get_phone_volume_idle(state);
}
BENCHMARK(BM_get_phone_volume_idle)->Unit(benchmark::kMillisecond);

// The call returns once the monitor thread runs; the module's start and teardown around it are
// not timed.
void BM_set_device_prop(benchmark::State &state)
{
    private_sound_system sound_system;
    if (!sound_system.ready()) {
        state.SkipWithError("no directory for the sound system");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const bool started = InitPhoneAudModule(nullptr) == 1;
        state.ResumeTiming();
        const int result = started ? PhoneSetDeviceProp(u"HOLTEK USB PHONE") : PHONE_ERROR_STATE;
        state.PauseTiming();
        UninitPhoneAudModule();
        state.ResumeTiming();
        if (result != PHONE_OK) {
            state.SkipWithError("the monitor did not start");
            break;
        }
    }
}
BENCHMARK(BM_set_device_prop)->Unit(benchmark::kMillisecond);

#if PHONEAUD_BENCH_SERVER
void BM_get_phone_volume_idle_pulse(benchmark::State &state)
{
    const std::unique_ptr<sound_server> server = bench_sound_server(state);
    if (server)
        get_phone_volume_idle(state);
}
BENCHMARK(BM_get_phone_volume_idle_pulse)->Unit(benchmark::kMillisecond);

void BM_get_phone_volume_idle_pipewire(benchmark::State &state)
{
    const std::unique_ptr<sound_server> server = bench_sound_server(state, server_kind::pipewire);
    if (server)
        get_phone_volume_idle(state);
}
BENCHMARK(BM_get_phone_volume_idle_pipewire)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
