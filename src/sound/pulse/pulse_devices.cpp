/*
 * Holds the pure conversions between a server's terms and those of wave devices: a name that fits
 * the fixed field, a usable channel count, volumes on the control scale and a stable device order.
 * Nothing here talks to the server or keeps state.
 */
#include "sound/pulse/pulse_devices.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t product_name_limit = sound_name_bytes - 1;
constexpr double control_full_scale = pulse_full_control_value;
constexpr uint32_t unknown_channel_count_default = 2;

// An empty property counts as absent, so the caller falls through to its next choice.
const char *property(const pa_proplist *properties, const char *key)
{
    const char *value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value && *value ? value : nullptr;
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string cut_utf8(const std::string &text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    // With a limit of 31, a two-byte character at bytes 30 and 31 moves the cut back to 30, and 30
    // bytes are kept.
    size_t end = limit;
    // A continuation byte (10xxxxxx) at the cut belongs to a character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

std::string pulse_product_name(const pa_proplist *properties, const char *description)
{
    const char *name = property(properties, "alsa.card_name");
    if (!name)
        name = property(properties, PA_PROP_DEVICE_PRODUCT_NAME);
    if (!name)
        name = description ? description : "";
    return cut_utf8(name, product_name_limit);
}

uint32_t pulse_channel_count(const pa_channel_map &map)
{
    return map.channels >= 1 ? map.channels : unknown_channel_count_default;
}

uint32_t pulse_control_value(pa_volume_t volume)
{
    const double value = std::round(volume * control_full_scale / PA_VOLUME_NORM);
    return static_cast<uint32_t>(std::min(value, control_full_scale));
}

// A control value survives the trip to the server and back: 32768 is written as 32769, which
// pulse_control_value() reads as 32768 again.
pa_volume_t pulse_server_volume(uint32_t control_value)
{
    const uint32_t value = std::min(control_value, pulse_full_control_value);
    return static_cast<pa_volume_t>(std::round(value * static_cast<double>(PA_VOLUME_NORM) / control_full_scale));
}

void pulse_sort_devices(std::vector<pulse_device> &devices)
{
    std::sort(devices.begin(), devices.end(),
              [](const pulse_device &a, const pulse_device &b) { return a.index < b.index; });
}
