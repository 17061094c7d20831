// A PulseAudio server of the benchmark's own, with the tests' devices (a "HOLTEK USB PHONE" sink and
// source beside others), and the library pointed at it through the pulse layer.
#pragma once

#include "support/sound_server.h"

#include <benchmark/benchmark.h>

#include <memory>

// The server, or null with the benchmark skipped when it cannot be started.
std::unique_ptr<sound_server> bench_sound_server(benchmark::State &state);
