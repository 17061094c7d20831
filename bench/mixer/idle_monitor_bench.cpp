// The idle monitor's CPU use: a module with its monitor thread running and nothing else to do,
// over one minute, as a share of one core (the process's CPU time over the wall time). It takes
// the whole minute, so it is a program of its own, outside the quick benchmark run:
//
//   cmake --build BUILD --target phoneaud_bench_idle_monitor
//   BUILD/bin/phoneaud_bench_idle_monitor
//
// The counter "core_share" is the figure (1.0 would be one core busy all the time). It is measured
// on the virtual sound system, and on the pulse layer against a PulseAudio and a PipeWire server of
// its own. BM_tool_monitor_minute measures `phoneaud monitor` (the phoneaud beside this program)
// on the same virtual system, as a child process: its threads' on-CPU time from 10 s after its
// start to 70 s, so that its start and its end are left out (the difference of a 70 s and a 10 s
// run swung by more than the minute's whole cost with the start's few milliseconds).
#include "phoneaud/phoneaud.h"
#include "private_sound_system.h"
#if PHONEAUD_BENCH_SERVER
#include "private_sound_server.h"
#endif
#include "process_cost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace {

constexpr auto measured_span = std::chrono::seconds(60);

void idle_monitor_minute(benchmark::State &state)
{
    if (!InitPhoneAudModule(nullptr) || PhoneSetDeviceProp(u"HOLTEK USB PHONE") != 0) {
        state.SkipWithError("no module");
        return;
    }
    // An idle monitor that cannot reach the mixer does less work than a real one.
    if (GetPhoneMute() == PHONE_ERROR_FAILED) {
        state.SkipWithError("the handset's mixer cannot be reached");
        UninitPhoneAudModule();
        return;
    }
    for (auto _ : state) {
        const double cpu_before = process_cpu_seconds();
        const auto wall_before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(measured_span);
        const double cpu = process_cpu_seconds() - cpu_before;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
        state.SetIterationTime(wall);
        state.counters["core_share"] = cpu / wall;
    }
    UninitPhoneAudModule();
}

void BM_idle_monitor_minute(benchmark::State &state)
{
    private_sound_system sound_system;
    if (!sound_system.ready()) {
        state.SkipWithError("no virtual sound system");
        return;
    }
    idle_monitor_minute(state);
}
BENCHMARK(BM_idle_monitor_minute)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The on-CPU seconds of `phoneaud monitor` over `span`, from `settle` after its start on, the run
// then stopped as Ctrl-C stops it; -1 when it did not run or did not end well.
double tool_monitor_cpu_seconds(std::chrono::seconds settle, std::chrono::seconds span)
{
    const pid_t child =
        start_child({(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "phoneaud").string(), "monitor"});
    if (child <= 0)
        return -1;
    std::this_thread::sleep_for(settle);
    const double before = threads_cpu_seconds({child});
    std::this_thread::sleep_for(span);
    const double spent = threads_cpu_seconds({child}) - before;
    kill(child, SIGINT);
    // The tool ends on Ctrl-C as shells expect: 128 + the signal.
    return wait_for_child_cpu_seconds(child, 128 + SIGINT) < 0 ? -1 : spent;
}

void BM_tool_monitor_minute(benchmark::State &state)
{
    private_sound_system sound_system;
    if (!sound_system.ready()) {
        state.SkipWithError("no virtual sound system");
        return;
    }
    for (auto _ : state) {
        const double spent = tool_monitor_cpu_seconds(std::chrono::seconds(10), measured_span);
        if (spent < 0) {
            state.SkipWithError("phoneaud monitor did not run");
            return;
        }
        const double span = std::chrono::duration<double>(measured_span).count();
        state.SetIterationTime(span);
        state.counters["core_share"] = spent / span;
    }
}
BENCHMARK(BM_tool_monitor_minute)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

#if PHONEAUD_BENCH_SERVER
// The server's own CPU time is not counted: it is the sound server's, not the host's.
void BM_idle_monitor_minute_pulse(benchmark::State &state)
{
    const std::unique_ptr<sound_server> server = bench_sound_server(state);
    if (server)
        idle_monitor_minute(state);
}
BENCHMARK(BM_idle_monitor_minute_pulse)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_idle_monitor_minute_pipewire(benchmark::State &state)
{
    const std::unique_ptr<sound_server> server = bench_sound_server(state, server_kind::pipewire);
    if (server)
        idle_monitor_minute(state);
}
BENCHMARK(BM_idle_monitor_minute_pipewire)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
#endif

} // namespace

BENCHMARK_MAIN();
