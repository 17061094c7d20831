/*
 * Builds the list of sound cards by asking alsa-lib, first walking the kernel's cards and then
 * trying each configured name. For each card it opens the control, reads the identity and finds a
 * PCM per direction, probing it for its channel count. A card whose control or identity cannot be
 * read is skipped. Wave devices are then derived from the finished list, so their numbering
 * depends on its order.
 */
#include "sound/alsa/alsa_cards.h"

#include <cstdio>
#include <memory>

namespace {

constexpr size_t name_limit = sound_name_bytes - 1;

// Closes the control on every way out of a loop pass, including the early continues.
struct ctl_closer {
    void operator()(snd_ctl_t *ctl) const { snd_ctl_close(ctl); }
};
using ctl_handle = std::unique_ptr<snd_ctl_t, ctl_closer>;

// Index 0 is output and 1 is input, the same order in which alsa_card's accessors index their
// arrays.
snd_pcm_stream_t stream_of(size_t direction_index)
{
    return direction_index == 0 ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
}

// Opens `pcm` briefly: whether it exists in the direction, and its largest channel count when
// that is from 1 to 255 (else 0). A PCM that another program holds exists, its count unknown.
bool probe_pcm(snd_config_t *config, const std::string &pcm_name, snd_pcm_stream_t stream, uint32_t &channels)
{
    snd_pcm_t *pcm = nullptr;
    const int err = snd_pcm_open_lconf(&pcm, pcm_name.c_str(), stream, SND_PCM_NONBLOCK, config);
    // Cleared before any return, so a busy or missing PCM leaves 0 and not an old count.
    channels = 0;
    if (err == -EBUSY)
        return true;
    if (err < 0)
        return false;
    snd_pcm_hw_params_t *params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    unsigned int most = 0;
    // A maximum outside 1 to 255, such as 10000 from a software PCM, leaves the count at 0, for
    // which the card later reports 2.
    if (snd_pcm_hw_params_any(pcm, params) >= 0 && snd_pcm_hw_params_get_channels_max(params, &most) >= 0 &&
        most >= 1 && most <= 255)
        channels = most;
    snd_pcm_close(pcm);
    return true;
}

bool read_card_info(snd_ctl_t *ctl, alsa_card &card)
{
    snd_ctl_card_info_t *info = nullptr;
    snd_ctl_card_info_alloca(&info);
    if (snd_ctl_card_info(ctl, info) < 0)
        return false;
    card.id = snd_ctl_card_info_get_id(info);
    card.name = std::string(snd_ctl_card_info_get_name(info)).substr(0, name_limit);
    return true;
}

// The first PCM device of the kernel card in each direction.
void find_kernel_pcms(snd_config_t *config, snd_ctl_t *ctl, alsa_card &card)
{
    snd_pcm_info_t *info = nullptr;
    snd_pcm_info_alloca(&info);
    for (size_t direction = 0; direction < 2; ++direction) {
        // Starting from -1 asks for the first device; the call sets -1 again after the last, which
        // ends the loop.
        int device = -1;
        while (card.pcm[direction].empty() && snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
            snd_pcm_info_set_device(info, static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, stream_of(direction));
            // A device without a stream in this direction fails here, and the search goes on to
            // the next device.
            if (snd_ctl_pcm_info(ctl, info) < 0)
                continue;
            card.pcm[direction] = "hw:" + std::to_string(card.kernel_index) + "," + std::to_string(device);
            card.pcm_device[direction] = device;
            // The result is not needed: the kernel has confirmed the PCM, so it stays listed even
            // when it cannot be opened now, with its count at 0.
            probe_pcm(config, card.pcm[direction], stream_of(direction), card.pcm_channels[direction]);
        }
    }
}

} // namespace

std::vector<std::string> alsa_configured_card_names(const std::string &setting)
{
    std::vector<std::string> names;
    std::string name;
    // The added blank ends the last name. Empty pieces are dropped, so "a, b" gives "a" and "b".
    for (const char c : setting + " ") {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!name.empty())
                names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    return names;
}

std::vector<alsa_card> alsa_list_cards(snd_config_t *config, const std::vector<std::string> &configured)
{
    std::vector<alsa_card> cards;
    // As with devices, -1 asks for the first card and comes back after the last.
    for (int index = -1; snd_card_next(&index) >= 0 && index >= 0;) {
        alsa_card card;
        card.kernel_index = index;
        card.ctl_name = "hw:" + std::to_string(index);
        snd_ctl_t *ctl = nullptr;
        if (snd_ctl_open_lconf(&ctl, card.ctl_name.c_str(), 0, config) < 0)
            continue;
        const ctl_handle owned(ctl);
        if (!read_card_info(ctl, card))
            continue;
        find_kernel_pcms(config, ctl, card);
        cards.push_back(std::move(card));
    }
    for (const std::string &name : configured) {
        alsa_card card;
        card.ctl_name = name;
        snd_ctl_t *ctl = nullptr;
        if (snd_ctl_open_lconf(&ctl, name.c_str(), 0, config) < 0)
            continue;
        const ctl_handle owned(ctl);
        if (!read_card_info(ctl, card))
            continue;
        // A configured name has no device numbers to walk, so opening it decides: one that opens
        // only for playback gets only an output PCM.
        for (size_t direction = 0; direction < 2; ++direction)
            if (probe_pcm(config, name, stream_of(direction), card.pcm_channels[direction]))
                card.pcm[direction] = name;
        cards.push_back(std::move(card));
    }
    return cards;
}

// A position in the result is the wave id. If cards 0 and 2 have an output and card 1 has none,
// the result is {0, 2} and wave id 1 means card 2.
std::vector<size_t> alsa_wave_devices(const std::vector<alsa_card> &cards, sound_direction direction)
{
    std::vector<size_t> devices;
    for (size_t i = 0; i < cards.size(); ++i)
        if (!cards[i].pcm_of(direction).empty())
            devices.push_back(i);
    return devices;
}
