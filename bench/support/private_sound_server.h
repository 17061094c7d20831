// A sound server of the benchmark's own (PulseAudio, or PipeWire with its pulse server), with the
// tests' devices (a "HOLTEK USB PHONE" sink and source beside others), and the library pointed at
// it through the pulse layer.
#pragma once

#include "support/sound_server.h"

#include <benchmark/benchmark.h>

#include <memory>

// The server, or null with the benchmark skipped when it cannot be started.
std::unique_ptr<sound_server> bench_sound_server(benchmark::State &state,
                                                 server_kind kind = server_kind::pulseaudio);
