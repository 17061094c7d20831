/*
 * Gives a benchmark its server, or marks the run skipped and returns null, so callers need only
 * test the pointer.
 */
#include "private_sound_server.h"

#include <stdexcept>

std::unique_ptr<sound_server> bench_sound_server(benchmark::State &state, server_kind kind)
{
    if (!sound_server::installed(kind)) {
        state.SkipWithError(kind == server_kind::pulseaudio ? "PulseAudio is not installed"
                                                            : "PipeWire is not installed");
        return nullptr;
    }
    try {
        // Only a std::runtime_error becomes a skip; other exceptions propagate.
        return std::make_unique<sound_server>(kind);
    } catch (const std::runtime_error &error) {
        state.SkipWithError(error.what());
        return nullptr;
    }
}
