#include "sound/pulse/pulse_pcm_config.h"

#include "alsa_config/quoting.h"

namespace {

void add_direction(std::string &text, const pulse_snapshot &snapshot, sound_direction direction,
                   const std::string &server)
{
    const std::vector<pulse_device> &devices = snapshot.devices(direction);
    // The engine opens every PCM in both directions to probe it; a PCM of one direction refuses
    // the other at once instead of connecting to the server for it.
    const char *side = direction == sound_direction::input ? "capture" : "playback";
    for (uint32_t id = 0; id < devices.size(); ++id) {
        text += "pcm.!" + pulse_pcm_name(direction, id) + " {\n";
        text += std::string("    type asym\n    ") + side + ".pcm {\n";
        text += "        type pulse\n";
        text += "        server " + alsa_config_quoted(server) + "\n";
        text += "        device " + alsa_config_quoted(devices[id].name) + "\n    }\n}\n";
    }
}

} // namespace

std::string pulse_pcm_name(sound_direction direction, uint32_t id)
{
    return (direction == sound_direction::input ? "phoneaud_pulse_in_" : "phoneaud_pulse_out_") + std::to_string(id);
}

std::string pulse_pcm_definitions(const pulse_snapshot &snapshot, const std::string &server)
{
    std::string text;
    add_direction(text, snapshot, sound_direction::output, server);
    add_direction(text, snapshot, sound_direction::input, server);
    return text;
}
