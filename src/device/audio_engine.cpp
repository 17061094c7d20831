#include "device/audio_engine.h"

#include "device/device_list.h"
#include "device/device_settings.h"
#include "sound/engine_portaudio.h"
#include "sound/engine_scopes.h"
#include "port/log.h"
#include "sound/sound_systems.h"
#include "sound/server_open_watch.h"
#include "sound/stream_registry.h"
#include "sound/wait_budget.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The layer and the list of the last start; engine users read their defaults from the list and
// register their streams with the layer. Never destroyed: the monitor and the engine users'
// threads are not joined and may start the engine while the process exits.
std::mutex engine_lock;
device_list &current_list = *new device_list;
std::shared_ptr<sound_layer> &current_layer = *new std::shared_ptr<sound_layer>;

// PortAudio counts its initializations and Pa_Terminate undoes one. After two of them the third
// round gets paNotInitialized and the loop stops; the limit ends it should that answer not come.
constexpr int max_terminate_rounds = 64;

std::atomic<engine_start_listener> start_listener{nullptr};

// The sysfs paths of the handset's wave devices in `list`, as far as `layer` knows them. The
// input entries come before the sound mapper's output entry.
std::vector<std::string> handset_sysfs_paths(sound_layer &layer, const device_list &list)
{
    std::vector<std::string> paths;
    bool output_part = false;
    bool mapper_seen = false;
    for (const device_entry &entry : list.entries) {
        if (entry.wave_id == WAVE_MAPPER) {
            output_part = mapper_seen;
            mapper_seen = true;
            continue;
        }
        std::string path;
        if (entry.name == PHONEAUD_HANDSET_NAME
            && layer.wave_device_sysfs_path(output_part ? sound_direction::output : sound_direction::input,
                                            entry.wave_id, path) == 0
            && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(std::move(path));
    }
    return paths;
}

// The selection with the settings as they are now.
void select_with_settings(device_list &list, const preferred_device_sender &send_preferred)
{
    // Shared by audio_engine_open and audio_engine_preview, so that both choose alike. Only the
    // sender differs: one passes a preferred device on to the layer, the other just records it.
    select_phone_devices(list, {default_input_device_setting.load(), cur_input_device_setting.load()},
                         {default_output_device_setting.load(), cur_output_device_setting.load()}, send_preferred);
}

const char *direction_name(sound_direction direction)
{
    return direction == sound_direction::input ? "input" : "output";
}

bool default_entry(sound_direction direction, engine_device &device)
{
    std::lock_guard guard(engine_lock);
    const int index = direction == sound_direction::input ? current_list.default_input : current_list.default_output;
    if (index < 0 || index >= static_cast<int>(current_list.entries.size())) {
        zv_log_line(zv_log_level::error, "audio engine",
                    "no %s device: the sound system has none", direction_name(direction));
        return false;
    }
    const device_entry &entry = current_list.entries[index];
    if (entry.engine_device == paNoDevice && entry.wave_id == WAVE_MAPPER) {
        zv_log_line(zv_log_level::error, "audio engine",
                    "no %s device: the sound system has none the audio engine lists", direction_name(direction));
        return false;
    }
    if (entry.engine_device == paNoDevice) {
        zv_log_line(zv_log_level::error, "audio engine",
                    "no %s device: the audio engine does not list \"%s\"", direction_name(direction),
                    entry.name.c_str());
        return false;
    }
    device.device = entry.engine_device;
    device.wave_id = entry.wave_id;
    return true;
}

// The wave device whose mixer serves `direction` for a stream of the other direction: the device
// the library's own streams of `direction` use when the list has the handset there, so that a
// playback's microphone volume, or a recording's speaker volume, is the handset's and not the
// first card's; WAVE_MAPPER (device 0) when the handset has no device in that direction.
uint32_t mixer_device_for(const device_list &list, sound_direction direction)
{
    const int used = direction == sound_direction::input ? list.default_input : list.default_output;
    if (find_handset_entry(list, direction) < 0 || used < 0 || used >= static_cast<int>(list.entries.size()))
        return WAVE_MAPPER;
    return list.entries[used].wave_id;
}

} // namespace

int audio_engine_open()
{
    const engine_quiet_scope quiet;
    const sound_wait_scope waits;
    // Every start is a fresh start: whatever still runs is stopped, which closes its streams.
    for (int round = 0; round < max_terminate_rounds && Pa_Terminate() != paNotInitialized; ++round) {
    }
    sound_forget_streams();
    {
        std::lock_guard guard(engine_lock);
        current_list = {};
        current_layer.reset();
    }

    const std::shared_ptr<sound_layer> layer = sound_system_start().layer;
    if (!layer)
        return paDeviceUnavailable;
    layer->prepare_engine_start();
    engine_portaudio_log_diagnostics();
    PaError started = paNoError;
    {
        // PortAudio opens every PCM to probe it; a layer's device that opened before is known,
        // and one that did not connects to the server, which must not hold the start.
        const engine_probe_scope probing;
        const server_open_watch opening(layer);
        started = Pa_Initialize();
    }
    if (started != paNoError) {
        zv_log_line(zv_log_level::error, "audio engine", "the audio engine does not start: %s",
                    Pa_GetErrorText(started));
        return started;
    }

    device_list list = device_list_from_layer(*layer);
    // A sound system that kept the call waiting for its state until the bound ran out (another
    // process holds its lock) cannot say which devices the system prefers: the start fails rather
    // than choose devices on a guess.
    if (sound_wait_ran_out()) {
        Pa_Terminate();
        zv_log_line(zv_log_level::error, "audio engine",
                    "the audio engine does not start: the sound system's state cannot be read");
        return paDeviceUnavailable;
    }
    device_list_attach_engine(list);
    select_with_settings(list, [&layer](sound_direction direction, uint32_t wave_id) {
        layer->set_preferred_device(direction, wave_id);
    });

    const engine_start_listener listener = start_listener.load();
    std::vector<std::string> handset_paths;
    if (listener)
        handset_paths = handset_sysfs_paths(*layer, list);
    {
        std::lock_guard guard(engine_lock);
        current_list = std::move(list);
        current_layer = layer;
    }
    if (listener)
        listener(handset_paths);
    return paNoError;
}

void audio_engine_set_start_listener(engine_start_listener listener)
{
    start_listener.store(listener);
}

int audio_engine_stop()
{
    const engine_quiet_scope quiet;
    const PaError result = Pa_Terminate();
    sound_forget_streams();
    return result;
}

std::shared_ptr<sound_layer> audio_engine_layer()
{
    std::lock_guard guard(engine_lock);
    return current_layer;
}

bool audio_engine_default_input(engine_device &device)
{
    return default_entry(sound_direction::input, device);
}

bool audio_engine_default_output(engine_device &device)
{
    return default_entry(sound_direction::output, device);
}

engine_preview audio_engine_preview()
{
    const sound_wait_scope waits;
    engine_preview preview;
    const sound_system_choice choice = sound_system_start();
    preview.sound_system = choice.name;
    preview.reason = choice.reason;
    preview.started = choice.layer != nullptr;
    if (!choice.layer)
        return preview;
    preview.list = device_list_from_layer(*choice.layer);
    preview.system_input = preview.list.default_input;
    preview.system_output = preview.list.default_output;
    select_with_settings(preview.list, [&preview](sound_direction direction, uint32_t wave_id) {
        (direction == sound_direction::input ? preview.preferred_input_change : preview.preferred_output_change) = wave_id;
    });
    preview.handset_sysfs_paths = handset_sysfs_paths(*choice.layer, preview.list);
    return preview;
}

PaError audio_engine_open_stream(PaStream **stream, sound_direction direction, const engine_device &device,
                                 int channels, PaSampleFormat sample_format, double sample_rate,
                                 unsigned long frames_per_buffer, PaStreamFlags flags, engine_stream_use use)
{
    const engine_quiet_scope quiet;
    std::optional<engine_probe_scope> naming_only;
    if (use == engine_stream_use::names_device)
        naming_only.emplace();
    const PaStreamParameters parameters{device.device, channels, sample_format, engine_stream_latency_s, nullptr};
    const bool input = direction == sound_direction::input;
    // The connections to the layer's server that this open makes are the stream's own; a stream
    // that only names its device opens a stand-in, which connects nowhere.
    std::optional<server_open_watch> opening;
    if (use == engine_stream_use::sound)
        opening.emplace(audio_engine_layer());
    const PaStreamParameters *input_parameters = input ? &parameters : nullptr;
    const PaStreamParameters *output_parameters = input ? nullptr : &parameters;
    // One open of the device's PCM: PortAudio's own diagnostics of a refused format go to the
    // library's log (engine_portaudio.h), alsa-lib's nowhere (the quiet scope above).
    const PaError result = Pa_OpenStream(stream, input_parameters, output_parameters, sample_rate,
                                         frames_per_buffer, flags, nullptr, nullptr);
    const PaDeviceInfo *info = Pa_GetDeviceInfo(device.device);
    const char *device_name = info && info->name ? info->name : "?";
    if (result != paNoError) {
        zv_log_line(zv_log_level::error, "audio engine",
                    "the %s stream on \"%s\" (%d channel(s), %.0f Hz) cannot open: %s%s", direction_name(direction),
                    device_name, channels, sample_rate, Pa_GetErrorText(result),
                    opening && opening->cut() ? " (the sound server stopped answering while it opened)" : "");
        return result;
    }
    std::vector<server_socket> server_connections = opening ? opening->opened() : std::vector<server_socket>();
    zv_log_line(zv_log_level::info, "audio engine",
                "the %s stream on \"%s\" (%d channel(s), %.0f Hz) is open", direction_name(direction), device_name,
                channels, sample_rate);
    sound_register_stream(*stream, audio_engine_stream_devices(direction, device, use), std::move(server_connections));
    return paNoError;
}

sound_stream_devices audio_engine_stream_devices(sound_direction direction, const engine_device &device,
                                                 engine_stream_use use)
{
    const bool input = direction == sound_direction::input;
    sound_stream_devices devices;
    {
        std::lock_guard guard(engine_lock);
        devices.layer = current_layer;
        devices.other_direction_id =
            mixer_device_for(current_list, input ? sound_direction::output : sound_direction::input);
    }
    (input ? devices.has_input : devices.has_output) = true;
    (input ? devices.input_id : devices.output_id) = device.wave_id;
    // A stream that moves sound must end if the system takes it off its device: a call must not
    // go on through the room's speakers or microphone.
    if (use == engine_stream_use::sound && devices.layer && device.wave_id != WAVE_MAPPER)
        devices.watch = devices.layer->watch_stream(direction, device.wave_id);
    return devices;
}

std::shared_ptr<const sound_stream_watch> audio_engine_stream_watch(PaStream *stream)
{
    sound_stream_devices devices;
    return sound_stream_devices_of(stream, devices) ? devices.watch : nullptr;
}

PaError audio_engine_close_stream(PaStream *stream)
{
    const engine_quiet_scope quiet;
    sound_unregister_stream(stream);
    return Pa_CloseStream(stream);
}
