#include "module/mixer_access.h"

#include "device/audio_engine.h"

#include <chrono>

namespace {

// The temporary stream: never started, so its format only has to be one every device takes.
constexpr double temporary_stream_rate = 8000.0;
constexpr int temporary_stream_channels = 1;
constexpr unsigned long temporary_stream_frames = 1024;

// Added before truncation so that every control value read comes back as itself.
constexpr double host_volume_correction = 0.000005;

template <typename Result, typename... Args>
Result with_mixer(const mixer_access *access, Result (*operation)(phone_mixer *, Args...), Result absent,
                  Args... args)
{
    return mixer_access_has_mixer(access) ? operation(access->mixer.get(), args...) : absent;
}

template <typename... Args>
void with_mixer(const mixer_access *access, void (*operation)(phone_mixer *, Args...), Args... args)
{
    if (mixer_access_has_mixer(access))
        operation(access->mixer.get(), args...);
}

// The player or the recorder owns the audio engine: a call must use its stream, or none.
bool engine_in_use(phone_state state)
{
    return state == phone_state::playing || state == phone_state::recording;
}

// Holds the engine for this call through the mixer-busy state, which keeps the monitor's idle
// check away. The look at the state and the change are made under op_lock, as the starts of
// playback and recording make theirs, so that no start slips in between and two users start the
// engine at once. False when a start came first, or the context is being torn down.
bool claim_engine(phone_module *module)
{
    zv_lock_guard guard(module->op_lock);
    if (engine_in_use(module->state.load()) || module->state.load() == phone_state::exiting)
        return false;
    phone_tonrell_setstate(module, phone_state::mixer_busy);
    return true;
}

} // namespace

float volume_fraction_of(uint32_t volume)
{
    return static_cast<float>(volume / static_cast<double>(phone_volume_max));
}

int32_t host_volume_of(float fraction)
{
    const auto whole = static_cast<int64_t>(phone_volume_max * (static_cast<double>(fraction) + host_volume_correction));
    return static_cast<int32_t>(static_cast<uint32_t>(whole));
}

int mixer_access_attach(mixer_access *access, PaStream *stream)
{
    if (!access)
        return 0;
    access->mixer.reset(phone_mixer_create(stream));
    return access->mixer ? 1 : 0;
}

int mixer_access_open_temporary(mixer_access *access)
{
    if (!access)
        return 0;
    engine_device output;
    PaStream *stream = nullptr;
    if (audio_engine_open() == paNoError && audio_engine_default_output(output) &&
        audio_engine_open_stream(&stream, sound_direction::output, output, temporary_stream_channels, paInt16,
                                 temporary_stream_rate, temporary_stream_frames, paClipOff,
                                 engine_stream_use::names_device) == paNoError) {
        access->stream = stream;
        access->mixer.reset(phone_mixer_create(access->stream));
        // The mixer works on its own handles from here on; the engine is free again before any
        // control is touched.
        audio_engine_close_stream(access->stream);
        access->stream = nullptr;
    }
    audio_engine_stop();
    return access->mixer ? 1 : 0;
}

bool mixer_access_has_mixer(const mixer_access *access)
{
    return access && access->mixer != nullptr;
}

float mixer_access_get_speaker_volume(const mixer_access *access)
{
    return with_mixer(access, phone_mixer_get_speaker_volume, -1.0f);
}

void mixer_access_set_speaker_volume(const mixer_access *access, float volume)
{
    with_mixer(access, phone_mixer_set_speaker_volume, volume);
}

float mixer_access_get_wave_volume(const mixer_access *access)
{
    return with_mixer(access, phone_mixer_get_wave_volume, -1.0f);
}

void mixer_access_set_wave_volume(const mixer_access *access, float volume)
{
    with_mixer(access, phone_mixer_set_wave_volume, volume);
}

float mixer_access_get_input_volume(const mixer_access *access)
{
    return with_mixer(access, phone_mixer_get_input_volume, -1.0f);
}

void mixer_access_set_input_volume(const mixer_access *access, float volume)
{
    with_mixer(access, phone_mixer_set_input_volume, volume);
}

int mixer_access_get_mute(const mixer_access *access)
{
    return with_mixer(access, phone_mixer_get_mute, -1);
}

void mixer_access_set_mute(const mixer_access *access, int value)
{
    with_mixer(access, phone_mixer_set_mute, value);
}

void begin_mixer_access(phone_module *module, mixer_access &access)
{
    // Opening a sound file, and starting a recording, set the state before the engine's stream
    // is published. The wait is bounded: the host may make the volume call on the very thread
    // that has yet to start the playback.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(engine_stream_wait_ms);
    for (;;) {
        module_wait_until(
            [module] { return !engine_in_use(module->state.load()) || module->active_stream.load(); }, deadline);

        if (PaStream *stream = module->active_stream.load()) {
            mixer_access_attach(&access, stream);
            break;
        }
        if (engine_in_use(module->state.load()))
            break; // the stream did not come in time: no mixer
        // A context being torn down lends its engine to nobody: its exiting state no longer
        // keeps two users apart.
        if (module->state.load() == phone_state::exiting)
            break;
        if (claim_engine(module)) {
            mixer_access_open_temporary(&access);
            break;
        }
        // A playback or recording started in between: wait for its stream instead.
    }
}

void end_mixer_access(phone_module *module, mixer_access &access)
{
    access.mixer.reset();
    if (module->state.load() == phone_state::mixer_busy)
        phone_tonrell_setstate(module, phone_state::idle);
}
