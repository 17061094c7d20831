/*
 * Turns a description into alsa-lib configuration text. One pcm_type entry names the plugin
 * library, and then each playback and each capture device gets a PCM block whose name
 * virtual_pcm_name derives from its index. The layer tells the engine its device names through
 * that same function, so the two must keep sharing it.
 */
#include "sound/virtual/virtual_pcm_config.h"

#include "alsa_config/quoting.h"

namespace {

// A driver may report any channel count; the engine lists a count outside 1 to 255 as 2, and the
// PCM offers what the engine lists.
uint32_t pcm_channels(uint32_t reported)
{
    return reported >= 1 && reported <= 255 ? reported : 2;
}

std::string capture_source_path(const std::string &dir, const std::string &source)
{
    // Callers must pass a source that is not empty, as front() needs a character. In "/tmp/v",
    // "voice.wav" becomes "/tmp/v/voice.wav", while "/voice.wav" stays as it is.
    return source.front() == '/' ? source : dir + "/" + source;
}

} // namespace

std::string virtual_pcm_name(sound_direction direction, uint32_t id)
{
    return (direction == sound_direction::input ? "phoneaud_wave_in_" : "phoneaud_wave_out_") + std::to_string(id);
}

std::string virtual_kept_wav_path(const std::string &dir, uint32_t id)
{
    return dir + "/wave-out-" + std::to_string(id) + ".wav";
}

std::string virtual_pcm_definitions(const virtual_description &description, const std::string &dir,
                                    const std::string &speed_text, const std::string &plugin_path)
{
    std::string text = "pcm_type.phoneaud_virtual { lib " + alsa_config_quoted(plugin_path) + " }\n";
    for (uint32_t id = 0; id < description.wave_out.size(); ++id) {
        // The "!" makes alsa-lib replace an earlier definition of this name instead of merging the
        // two.
        text += "pcm.!" + virtual_pcm_name(sound_direction::output, id) + " {\n";
        text += "    type phoneaud_virtual\n    stream \"playback\"\n";
        text += "    channels " + std::to_string(pcm_channels(description.wave_out[id].channels)) + "\n";
        text += "    speed " + alsa_config_quoted(speed_text) + "\n";
        if (description.wave_out[id].keeps_played)
            text += "    record " + alsa_config_quoted(virtual_kept_wav_path(dir, id)) + "\n";
        text += "}\n";
    }
    for (uint32_t id = 0; id < description.wave_in.size(); ++id) {
        const virtual_wave_device &device = description.wave_in[id];
        text += "pcm.!" + virtual_pcm_name(sound_direction::input, id) + " {\n";
        text += "    type phoneaud_virtual\n    stream \"capture\"\n";
        text += "    channels " + std::to_string(pcm_channels(device.channels)) + "\n";
        text += "    speed " + alsa_config_quoted(speed_text) + "\n";
        if (!device.source.empty())
            text += "    source " + alsa_config_quoted(capture_source_path(dir, device.source)) + "\n";
        // The tone is written even when the block also has a source.
        text += "    tone " + std::to_string(device.tone_hz) + "\n}\n";
    }
    return text;
}
