#include "device/audio_engine.h"

#include "device/device_settings.h"
#include "device/phone_selection.h"
#include "mme/alsa_config.h"
#include "mme/stream_registry.h"

#include <cstring>
#include <mutex>

namespace {

// The list of the last start; engine users read their defaults from it.
std::mutex engine_lock;
device_list current_list;

constexpr int max_terminate_rounds = 64;
constexpr int unknown_channel_count_default = 2;

PaDeviceIndex engine_device_named(const char *name)
{
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
        if (info && info->name && std::strcmp(info->name, name) == 0)
            return i;
    }
    return paNoDevice;
}

// Wave devices report a channel count; an input entry carries it when it lies in 1 to 255,
// otherwise 2.
int entry_channels(uint32_t reported)
{
    return reported >= 1 && reported <= 255 ? static_cast<int>(reported) : unknown_channel_count_default;
}

void append_direction(device_list &list, mme_layer &layer, mme_direction direction)
{
    const bool input = direction == mme_direction::input;
    uint32_t preferred = WAVE_MAPPER;
    layer.wave_message(direction, WAVE_MAPPER, DRVM_MAPPER_PREFERRED_GET, reinterpret_cast<uintptr_t>(&preferred), 0);

    const int mapper_index = static_cast<int>(list.entries.size());
    device_entry mapper;
    mapper.name = std::string(layer.mapper_name()) + (input ? " - Input" : " - Output");
    (input ? mapper.max_input_channels : mapper.max_output_channels) = unknown_channel_count_default;
    list.entries.push_back(mapper);

    int system_default = mapper_index;
    const uint32_t count = layer.wave_device_count(direction);
    for (uint32_t id = 0; id < count; ++id) {
        mme_wave_caps caps{};
        if (layer.wave_device_caps(direction, id, caps) != 0)
            continue;
        device_entry entry;
        entry.name = caps.name;
        (input ? entry.max_input_channels : entry.max_output_channels) = entry_channels(caps.channels);
        entry.wave_id = id;
        char engine_name[128];
        if (layer.wave_device_engine_name(direction, id, engine_name, sizeof engine_name))
            entry.engine_device = engine_device_named(engine_name);
        if (id == preferred && system_default == mapper_index)
            system_default = static_cast<int>(list.entries.size());
        list.entries.push_back(entry);
    }
    // The mapper plays on whatever device the system prefers.
    list.entries[mapper_index].engine_device = list.entries[system_default].engine_device;
    (input ? list.default_input : list.default_output) = system_default;
}

void send_preferred_device(mme_direction direction, uint32_t wave_id)
{
    mme_current().wave_message(direction, WAVE_MAPPER, DRVM_MAPPER_PREFERRED_SET, wave_id, 0);
}

bool default_entry(mme_direction direction, engine_device &device)
{
    std::lock_guard guard(engine_lock);
    const int index = direction == mme_direction::input ? current_list.default_input : current_list.default_output;
    if (index < 0 || index >= static_cast<int>(current_list.entries.size()))
        return false;
    const device_entry &entry = current_list.entries[index];
    if (entry.engine_device == paNoDevice)
        return false;
    device.device = entry.engine_device;
    device.wave_id = entry.wave_id;
    return true;
}

} // namespace

int audio_engine_open()
{
    // Every start is a fresh start: whatever still runs is stopped, which closes its streams.
    for (int round = 0; round < max_terminate_rounds && Pa_Terminate() != paNotInitialized; ++round) {
    }
    mme_forget_streams();

    mme_layer &layer = mme_current();
    alsa_silence_diagnostics();
    layer.prepare_engine_start();
    const PaError started = Pa_Initialize();
    if (started != paNoError) {
        std::lock_guard guard(engine_lock);
        current_list = {};
        return started;
    }

    device_list list;
    append_direction(list, layer, mme_direction::input);
    append_direction(list, layer, mme_direction::output);
    select_phone_devices(list, {default_input_device_setting.load(), cur_input_device_setting.load()},
                         {default_output_device_setting.load(), cur_output_device_setting.load()},
                         send_preferred_device);

    std::lock_guard guard(engine_lock);
    current_list = std::move(list);
    return paNoError;
}

int audio_engine_stop()
{
    const PaError result = Pa_Terminate();
    mme_forget_streams();
    return result;
}

bool audio_engine_default_input(engine_device &device)
{
    return default_entry(mme_direction::input, device);
}

bool audio_engine_default_output(engine_device &device)
{
    return default_entry(mme_direction::output, device);
}

PaError audio_engine_open_stream(PaStream **stream, mme_direction direction, const engine_device &device,
                                 int channels, PaSampleFormat sample_format, double sample_rate,
                                 unsigned long frames_per_buffer, PaStreamFlags flags)
{
    const PaStreamParameters parameters{device.device, channels, sample_format, engine_stream_latency_s, nullptr};
    const bool input = direction == mme_direction::input;
    const PaError result = Pa_OpenStream(stream, input ? &parameters : nullptr, input ? nullptr : &parameters,
                                         sample_rate, frames_per_buffer, flags, nullptr, nullptr);
    if (result != paNoError)
        return result;
    mme_stream_devices devices;
    (input ? devices.has_input : devices.has_output) = true;
    (input ? devices.input_id : devices.output_id) = device.wave_id;
    mme_register_stream(*stream, devices);
    return paNoError;
}

PaError audio_engine_close_stream(PaStream *stream)
{
    mme_unregister_stream(stream);
    return Pa_CloseStream(stream);
}
