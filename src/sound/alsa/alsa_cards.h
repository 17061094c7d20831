// The sound cards the ALSA layer offers: the kernel's cards in card order, then the cards named
// in PHONEAUD_ALSA_CARDS, which alsa-lib knows only by configuration (a ctl.<name> and a
// pcm.<name> of that name). One wave device per card and direction that has a PCM in that
// direction.
#pragma once

#include "sound/sound_layer.h"

#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>
#include <vector>

struct alsa_card {
    std::string ctl_name;          // what the card's control and mixer are opened by: "hw:1", "handset"
    std::string id;                // the card id
    std::string name;              // the card name (a USB device's product string), at most 31 bytes
    int kernel_index = -1;         // -1 for a configured card
    // Per direction (output, input): the PCM the card plays or records through ("hw:1,0",
    // "handset"); empty when the card has none in that direction.
    std::string pcm[2];
    int pcm_device[2] = {-1, -1}; // a kernel card's PCM device numbers
    // The PCM's largest channel count; 0 when it is not known (another program held the PCM).
    uint32_t pcm_channels[2] = {0, 0};

    const std::string &pcm_of(sound_direction direction) const { return pcm[direction == sound_direction::input]; }
    uint32_t pcm_channels_of(sound_direction direction) const { return pcm_channels[direction == sound_direction::input]; }
    // The channel count a wave device reports: the PCM's, else 2.
    uint32_t channels_of(sound_direction direction) const
    {
        const uint32_t known = pcm_channels_of(direction);
        return known ? known : 2;
    }
};

// The names in a PHONEAUD_ALSA_CARDS value: separated by blanks or commas.
std::vector<std::string> alsa_configured_card_names(const std::string &setting);

// Lists the cards through `config`. A configured card whose control cannot be opened is left out.
std::vector<alsa_card> alsa_list_cards(snd_config_t *config, const std::vector<std::string> &configured);

// The wave devices of one direction: indexes into `cards` in wave-id order.
std::vector<size_t> alsa_wave_devices(const std::vector<alsa_card> &cards, sound_direction direction);
