/*
 * Reads and writes mixer controls, translating between ALSA's values and the host's: volumes from
 * 0 to 65535, a mute flag, and one flag per recording source. Both entry points check the item
 * count, then branch on the control's kind. Volume writes record the host's exact value beside the
 * raw step it became, in a store shared by the whole process. Volume reads consult that store, so
 * rounding to a coarse hardware range does not show while the step is unchanged.
 */
#include "sound/alsa/alsa_control_values.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double full_scale = 65535.0;
constexpr int failed = -1;

bool is_capture(const alsa_mixer_control &control)
{
    return control.kind == alsa_control_kind::capture_volume;
}

// The direction is part of the key so that an element with both a playback and a capture volume
// keeps two separate entries. Line feeds keep the parts apart.
std::string memory_key(const std::string &card, const alsa_mixer_control &control)
{
    return card + '\n' + control.element + (is_capture(control) ? "\ncapture" : "\nplayback");
}

// An empty range is refused as well, because the conversion to a volume divides by max - min.
int volume_range(snd_mixer_elem_t *element, bool capture, long &min, long &max)
{
    const int err = capture ? snd_mixer_selem_get_capture_volume_range(element, &min, &max)
                            : snd_mixer_selem_get_playback_volume_range(element, &min, &max);
    return err < 0 || max <= min ? failed : 0;
}

// The loudest channel: a write sets every channel alike, and a balance set elsewhere reads as
// its louder side.
int read_raw_volume(snd_mixer_elem_t *element, bool capture, long &raw)
{
    bool any = false;
    for (int channel = 0; channel <= SND_MIXER_SCHN_LAST; ++channel) {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
        if (!(capture ? snd_mixer_selem_has_capture_channel(element, id) : snd_mixer_selem_has_playback_channel(element, id)))
            continue;
        long value = 0;
        if ((capture ? snd_mixer_selem_get_capture_volume(element, id, &value)
                     : snd_mixer_selem_get_playback_volume(element, id, &value)) < 0)
            return failed;
        // The first channel's value is taken as it is, since raw volumes may be negative: -20 and
        // -10 give -10, where a start from 0 would give 0.
        raw = any ? std::max(raw, value) : value;
        any = true;
    }
    // An element without a channel in this direction has no volume to report, so this is a
    // failure.
    return any ? 0 : failed;
}

// A switch is on when any channel is on.
int read_switch(snd_mixer_elem_t *element, bool capture, bool &on)
{
    // Stays false when the element has no channel in this direction, which is reported as off and
    // not as a failure.
    on = false;
    for (int channel = 0; channel <= SND_MIXER_SCHN_LAST; ++channel) {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
        if (!(capture ? snd_mixer_selem_has_capture_channel(element, id) : snd_mixer_selem_has_playback_channel(element, id)))
            continue;
        int value = 0;
        if ((capture ? snd_mixer_selem_get_capture_switch(element, id, &value)
                     : snd_mixer_selem_get_playback_switch(element, id, &value)) < 0)
            return failed;
        on = on || value != 0;
    }
    return 0;
}

// Fills one flag per source in the order of the control's elements, so the array must hold that
// many. A failure part way leaves the earlier entries already written.
int read_selector(snd_mixer_t *mixer, const alsa_mixer_control &control, uint32_t *values)
{
    for (size_t i = 0; i < control.elements.size(); ++i) {
        snd_mixer_elem_t *element = alsa_find_element(mixer, control.elements[i]);
        if (!element)
            return failed;
        bool on = true; // a source without a switch is always recorded from
        if (snd_mixer_selem_has_capture_switch(element) && read_switch(element, true, on) != 0)
            return failed;
        values[i] = on ? 1 : 0;
    }
    return 0;
}

// For a MUX, only the first non-zero flag counts: {0, 1, 1} switches the second source on and
// returns. All zeros change nothing and still succeed. Other selectors set each source's switch to
// its own flag.
int write_selector(snd_mixer_t *mixer, const alsa_mixer_control &control, const uint32_t *values)
{
    const bool one_at_a_time = control.type == MIXERCONTROL_CONTROLTYPE_MUX;
    for (size_t i = 0; i < control.elements.size(); ++i) {
        snd_mixer_elem_t *element = alsa_find_element(mixer, control.elements[i]);
        if (!element)
            return failed;
        // A source without a switch cannot be changed; it is passed over and goes on reading as
        // on.
        if (!snd_mixer_selem_has_capture_switch(element))
            continue;
        // One source switched on switches the others of its group off.
        if (one_at_a_time && values[i] == 0)
            continue;
        if (snd_mixer_selem_set_capture_switch_all(element, values[i] != 0) < 0)
            return failed;
        if (one_at_a_time)
            return 0;
    }
    return 0;
}

} // namespace

uint32_t alsa_volume_memory::volume(const std::string &key, long raw, long min, long max) const
{
    std::lock_guard guard(mutex_);
    const auto found = last_.find(key);
    // A different raw value means the volume was changed elsewhere since the last write, so the
    // remembered one no longer applies.
    if (found != last_.end() && found->second.raw == raw)
        return found->second.volume;
    // With a range of 0 to 31, a host volume of 30000 is written as raw 14, which converts back to
    // 29596. The remembered entry is what lets the host read 30000 again.
    return static_cast<uint32_t>(std::lround(static_cast<double>(raw - min) * full_scale / static_cast<double>(max - min)));
}

// The inverse scaling, rounded to the nearest step: 0 gives min and 65535 gives max.
long alsa_volume_memory::raw(uint32_t volume, long min, long max)
{
    return min + std::lround(static_cast<double>(volume) * static_cast<double>(max - min) / full_scale);
}

void alsa_volume_memory::remember(const std::string &key, long raw, uint32_t volume)
{
    std::lock_guard guard(mutex_);
    // Replaces the earlier entry, so each key holds just its latest write.
    last_[key] = written{raw, volume};
}

alsa_volume_memory &alsa_remembered_volumes()
{
    // Never destroyed: the library's threads may still set volumes while the process exits.
    static alsa_volume_memory &memory = *new alsa_volume_memory;
    return memory;
}

int alsa_read_control(snd_mixer_t *mixer, const alsa_mixer_control &control, const std::string &card, uint32_t items,
                      uint32_t *values)
{
    const bool selector = control.kind == alsa_control_kind::capture_select;
    // A control that is not a selector must come with items of 0, yet it still uses values[0], so
    // the array needs room for one value.
    if (!values || items != (selector ? control.elements.size() : 0))
        return failed;
    if (selector)
        return read_selector(mixer, control, values);
    snd_mixer_elem_t *element = alsa_find_element(mixer, control.element);
    if (!element)
        return failed;
    if (control.kind == alsa_control_kind::playback_mute) {
        bool on = false;
        if (read_switch(element, false, on) != 0)
            return failed;
        // Mute is the switch inverted: a switch that is on lets sound through and reads as 0.
        values[0] = on ? 0 : 1;
        return 0;
    }
    long min = 0, max = 0, raw = 0;
    if (volume_range(element, is_capture(control), min, max) != 0 || read_raw_volume(element, is_capture(control), raw) != 0)
        return failed;
    // Clamping keeps the result within 0 to 65535 should the driver report a value outside its own
    // range.
    values[0] = alsa_remembered_volumes().volume(memory_key(card, control), std::clamp(raw, min, max), min, max);
    return 0;
}

int alsa_write_control(snd_mixer_t *mixer, const alsa_mixer_control &control, const std::string &card, uint32_t items,
                       const uint32_t *values)
{
    const bool selector = control.kind == alsa_control_kind::capture_select;
    if (!values || items != (selector ? control.elements.size() : 0))
        return failed;
    if (selector)
        return write_selector(mixer, control, values);
    snd_mixer_elem_t *element = alsa_find_element(mixer, control.element);
    if (!element)
        return failed;
    // The same inversion as in reading: a value of 0 turns the switch on, and anything else mutes.
    if (control.kind == alsa_control_kind::playback_mute)
        return snd_mixer_selem_set_playback_switch_all(element, values[0] == 0) < 0 ? failed : 0;
    long min = 0, max = 0;
    // A larger volume would scale to a raw value beyond max, so it is refused before the device is
    // touched.
    if (volume_range(element, is_capture(control), min, max) != 0 || values[0] > 65535)
        return failed;
    const long raw = alsa_volume_memory::raw(values[0], min, max);
    const int err = is_capture(control) ? snd_mixer_selem_set_capture_volume_all(element, raw)
                                        : snd_mixer_selem_set_playback_volume_all(element, raw);
    if (err < 0)
        return failed;
    // Done only after the device accepted the write. The raw value stored is the one requested; if
    // the hardware settles on another step, the next read finds no match and computes the volume
    // from that step.
    alsa_remembered_volumes().remember(memory_key(card, control), raw, values[0]);
    return 0;
}
