#include "sample_format.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double u8_scale = 128.0;
constexpr double s16_scale = 32768.0;
constexpr double s32_scale = 2147483648.0;

template <typename T> T load(const uint8_t *sample)
{
    T value;
    std::memcpy(&value, sample, sizeof value);
    return value;
}

template <typename T> void store(T value, uint8_t *sample)
{
    std::memcpy(sample, &value, sizeof value);
}

// Rounds a scaled value to the nearest integer of [low, high]; NaN becomes 0.
double clamped_integer(double scaled, double low, double high)
{
    if (std::isnan(scaled))
        return 0.0;
    return std::fmin(std::fmax(std::nearbyint(scaled), low), high);
}

} // namespace

bool sample_format_from_alsa(snd_pcm_format_t format, sample_format &result)
{
    switch (format) {
    case SND_PCM_FORMAT_U8: result = sample_format::u8; return true;
    case SND_PCM_FORMAT_S16_LE: result = sample_format::s16; return true;
    case SND_PCM_FORMAT_S32_LE: result = sample_format::s32; return true;
    case SND_PCM_FORMAT_FLOAT_LE: result = sample_format::f32; return true;
    default: return false;
    }
}

size_t sample_format_bytes(sample_format format)
{
    switch (format) {
    case sample_format::u8: return 1;
    case sample_format::s16: return 2;
    case sample_format::s32: return 4;
    case sample_format::f32: return 4;
    }
    return 0;
}

// The host is little-endian (x86-64), as the formats are, so samples are loaded as they lie.
double sample_read(sample_format format, const uint8_t *sample)
{
    switch (format) {
    case sample_format::u8: return (sample[0] - 128) / u8_scale;
    case sample_format::s16: return load<int16_t>(sample) / s16_scale;
    case sample_format::s32: return load<int32_t>(sample) / s32_scale;
    case sample_format::f32: return load<float>(sample);
    }
    return 0.0;
}

void sample_write(sample_format format, double value, uint8_t *sample)
{
    switch (format) {
    case sample_format::u8:
        sample[0] = static_cast<uint8_t>(clamped_integer(value * u8_scale, -128.0, 127.0) + 128.0);
        return;
    case sample_format::s16:
        store(static_cast<int16_t>(clamped_integer(value * s16_scale, -32768.0, 32767.0)), sample);
        return;
    case sample_format::s32:
        store(static_cast<int32_t>(clamped_integer(value * s32_scale, -s32_scale, s32_scale - 1.0)), sample);
        return;
    case sample_format::f32:
        store(static_cast<float>(value), sample);
        return;
    }
}
