// How soon the host hears of the handset leaving and coming back: from the sound system's change
// (the virtual system's description replaced, or with PHONEAUD_BENCH_SOUND_SYSTEM=alsa the
// emulated handset card pulled out and plugged in; the handset's sink and source unloaded and
// loaded again on a server of the benchmark's own) to the WM_PHONE_DEVICE message for it, on an idle
// module with its monitor running. The time is the mean of the two reports of an iteration; the
// counter "slowest_ms" is the slowest report of the run. Goal: within 500 ms.
#include "phoneaud/phoneaud.h"
#include "private_sound_system.h"
#if PHONEAUD_BENCH_SERVER
#include "private_sound_server.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int report_wait_ms = 5000;

// Seconds from `change` to the message for `arrived`; negative when none came in time.
double seconds_to_report(PhoneWindow window, uintptr_t arrived, const std::function<void()> &change)
{
    const auto start = clock_type::now();
    change();
    PhoneMessage message{};
    while (PhoneGetMessage(window, &message, report_wait_ms) == 1)
        if (message.message == WM_PHONE_DEVICE && message.wParam == arrived)
            return std::chrono::duration<double>(clock_type::now() - start).count();
    return -1.0;
}

void reports(benchmark::State &state, const std::function<void()> &unplug, const std::function<void()> &plug_in)
{
    PhoneWindow window = PhoneCreateMessageWindow();
    if (!InitPhoneAudModule(window) || PhoneSetDeviceProp(u"HOLTEK USB PHONE") != 0) {
        state.SkipWithError("no module");
        PhoneDestroyMessageWindow(window);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the watch has had its first look
    double slowest = 0;
    for (auto _ : state) {
        const double left = seconds_to_report(window, PHONE_DEVICE_LEFT, unplug);
        const double back = seconds_to_report(window, PHONE_DEVICE_ARRIVED, plug_in);
        if (left < 0 || back < 0) {
            state.SkipWithError("the handset's coming and going was not reported");
            break;
        }
        slowest = std::max({slowest, left, back});
        state.SetIterationTime((left + back) / 2);
    }
    state.counters["slowest_ms"] = slowest * 1000;
    UninitPhoneAudModule();
    PhoneDestroyMessageWindow(window);
}

// Replaces the description as another program would: a new file renamed over the old one.
void write_description(const std::string &path, const std::string &text)
{
    const std::string next = path + ".next";
    std::ofstream(next) << text;
    std::rename(next.c_str(), path.c_str());
}

void BM_handset_reported(benchmark::State &state)
{
    private_sound_system sound_system;
    const std::string &presence = sound_system.handset_presence();
    if (!presence.empty()) {
        reports(
            state, [&] { std::remove(presence.c_str()); }, [&] { std::ofstream(presence) << "plugged in\n"; });
        return;
    }
    const std::string path = sound_system.file("description.json");
    std::stringstream original;
    original << std::ifstream(path).rdbuf();
    const std::string with_handset = original.str();
    std::string without_handset = with_handset;
    for (size_t at; (at = without_handset.find("HOLTEK USB PHONE")) != std::string::npos;)
        without_handset.replace(at, 16, "Other USB Device");
    if (!sound_system.ready() || with_handset == without_handset) {
        state.SkipWithError("no virtual sound system with the handset described");
        return;
    }
    reports(
        state, [&] { write_description(path, without_handset); }, [&] { write_description(path, with_handset); });
}
BENCHMARK(BM_handset_reported)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

#if PHONEAUD_BENCH_SERVER
void handset_reported_on_server(benchmark::State &state, server_kind kind)
{
    const std::unique_ptr<sound_server> server = bench_sound_server(state, kind);
    if (server)
        reports(
            state, [&] { server->unplug_handset(); }, [&] { server->plug_in_handset(); });
}

void BM_handset_reported_pulse(benchmark::State &state)
{
    handset_reported_on_server(state, server_kind::pulseaudio);
}
BENCHMARK(BM_handset_reported_pulse)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_handset_reported_pipewire(benchmark::State &state)
{
    handset_reported_on_server(state, server_kind::pipewire);
}
BENCHMARK(BM_handset_reported_pipewire)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

} // namespace
