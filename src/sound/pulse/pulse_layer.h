// The layer over a sound server's own interface (libpulse), which PulseAudio and PipeWire's pulse
// server both serve.
//
// A layer is made at an engine start, on the process's link to the server (pulse_link.h), and
// keeps the server's devices and preferred devices as they were then: sinks are the wave-out
// devices and sources other than monitors the wave-in devices, each in index order. Volumes and
// mute are read from and written to the server at each call, as are changes of the preferred
// devices. Playback runs on streams of the layer's own connection (pulse_output.h); recording,
// and the streams that only name a device, through PortAudio on alsa-lib's pulse plugin, one PCM
// per device.
//
// Each device has a mixer of its own. A sink's mixer has the speakers destination (the sink's
// volume, as its loudest channel, and its mute) with one wave-out source line (the volume of this
// process's own playback streams on the sink). A source's mixer has the wave-in destination with
// one microphone source line (the source's volume) and no selector.
#pragma once

#include "sound/pulse/pulse_devices.h"
#include "sound/pulse/pulse_link.h"
#include "sound/pulse/pulse_requests.h"
#include "sound/sound_layer.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class pulse_layer final : public sound_layer {
public:
    // Waits at most this long for a server to answer.
    static constexpr int connect_timeout_ms = 200;

    // A layer on the server the environment names, or null with `about` saying why not.
    static std::shared_ptr<pulse_layer> start(std::string &about);
    ~pulse_layer() override;
    pulse_layer(const pulse_layer &) = delete;
    pulse_layer &operator=(const pulse_layer &) = delete;

    int prepare_engine_start() override;
    uint32_t wave_device_count(sound_direction direction) override;
    int wave_device_caps(sound_direction direction, uint32_t id, sound_wave_caps &caps) override;
    bool wave_device_engine_name(sound_direction direction, uint32_t id, char *name, int name_bytes) override;
    int wave_device_sysfs_path(sound_direction direction, uint32_t id, std::string &path) override;
    int wave_device_system_name(sound_direction direction, uint32_t id, std::string &name) override;
    const char *mapper_name() override;
    int preferred_device(sound_direction direction, uint32_t &id) override;
    int set_preferred_device(sound_direction direction, uint32_t id) override;
    // A stream of the layer's own connection (pulse_output.h).
    std::unique_ptr<sound_output> open_output(uint32_t id, const sound_output_format &format) override;

    int mixer_get_id(uint32_t object_id, uint32_t flags, uint32_t &mixer_id) override;
    int mixer_open(uint32_t mixer_id, uint32_t flags, sound_mixer_handle &handle) override;
    int mixer_close(sound_mixer_handle handle) override;
    int mixer_product_name(sound_mixer_handle handle, char (&name)[sound_name_bytes]) override;
    int mixer_get_line_info(sound_mixer_handle handle, sound_line &line, uint32_t flags) override;
    int mixer_get_line_control(sound_mixer_handle handle, uint32_t line_id, uint32_t control_type,
                               uint32_t &control_id) override;
    int mixer_get_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items, uint32_t *values) override;
    int mixer_set_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                         const uint32_t *values) override;
    int mixer_get_list_texts(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                             sound_list_text *texts) override;
    int server_address(server_endpoint &endpoint) override;
    bool server_not_answering() override;

    // The server's subscription events (pulse_watch.h).
    std::unique_ptr<sound_change_watch> watch_changes() override;
    std::shared_ptr<sound_stream_watch> watch_stream(sound_direction direction, uint32_t id) override;

private:
    pulse_layer() = default;

    // The device behind an open mixer handle, or null.
    const pulse_device *mixer_device(sound_mixer_handle handle, sound_direction &direction);
    pulse_connection &connection() { return link_->connection(); }

    std::mutex mutex_;
    std::map<sound_mixer_handle, uint32_t> open_mixers_;
    sound_mixer_handle last_handle_ = 0;
    std::shared_ptr<pulse_link> link_;
    pulse_server_facts facts_;
    pulse_snapshot snapshot_;
};

// The entry of the table of sound systems.
std::shared_ptr<sound_layer> pulse_layer_start(std::string &about);
