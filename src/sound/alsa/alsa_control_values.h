// Reading and writing a card's controls as the layer's 32-bit details: volumes on the scale 0 to
// 65535, mute as 1 for muted (the element's switch off), a selector as one value per source line
// (non-zero: the line is recorded from).
//
// A card's raw range is short (a USB handset has 16 to 152 steps), so a volume does not survive
// the trip to a raw value and back. The library promises that a volume written reads back as
// written (or one less), so the last volume written to each control is remembered with the raw
// value it became, and is read back for as long as the raw value stays the same; a change from
// outside gives the raw value's own volume.
#pragma once

#include "sound/alsa/alsa_mixer_model.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// The remembered volumes, one set for the process: every engine start makes a new layer, and a
// volume written through one must read back through the next.
class alsa_volume_memory {
public:
    // The volume of `raw` in min..max for the control `key`.
    uint32_t volume(const std::string &key, long raw, long min, long max) const;
    // The raw value nearest to `volume` in min..max.
    static long raw(uint32_t volume, long min, long max);
    // Remembers that `volume` was written to `key` as `raw`.
    void remember(const std::string &key, long raw, uint32_t volume);

private:
    struct written {
        long raw;
        uint32_t volume;
    };
    mutable std::mutex mutex_;
    std::map<std::string, written> last_;
};

alsa_volume_memory &alsa_remembered_volumes();

// The control's details, for `card` (its control name). `items` must be 0 for a volume or mute
// and the line count for a selector. 0, or -1.
int alsa_read_control(snd_mixer_t *mixer, const alsa_mixer_control &control, const std::string &card, uint32_t items,
                      uint32_t *values);
int alsa_write_control(snd_mixer_t *mixer, const alsa_mixer_control &control, const std::string &card, uint32_t items,
                       const uint32_t *values);
