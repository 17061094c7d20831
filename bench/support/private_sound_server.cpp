#include "private_sound_server.h"

#include <stdexcept>

std::unique_ptr<sound_server> bench_sound_server(benchmark::State &state)
{
    if (!sound_server::installed(server_kind::pulseaudio)) {
        state.SkipWithError("PulseAudio is not installed");
        return nullptr;
    }
    try {
        return std::make_unique<sound_server>(server_kind::pulseaudio);
    } catch (const std::runtime_error &error) {
        state.SkipWithError(error.what());
        return nullptr;
    }
}
