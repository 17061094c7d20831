/*
 * Converts single samples through double: reading divides an integer by its format's scale, and
 * writing multiplies by the same scale, rounds, clamps and then casts. Float samples skip the
 * scaling and the clamping in both directions. No state is kept between calls.
 */
#include "sample_format.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double u8_scale = 128.0;
constexpr double s16_scale = 32768.0;
constexpr double s32_scale = 2147483648.0;

template <typename T> T load(const uint8_t *sample)
{
    // Copied rather than read through a cast pointer, which would need an aligned address.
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
    // fmax and fmin return their other argument when one is NaN, so without this test NaN would
    // come out as `low`, full negative scale.
    if (std::isnan(scaled))
        return 0.0;
    return std::fmin(std::fmax(std::nearbyint(scaled), low), high);
}

} // namespace

bool sample_format_from_alsa(snd_pcm_format_t format, wav_sample &result)
{
    switch (format) {
    case SND_PCM_FORMAT_U8: result = wav_sample::u8; return true;
    case SND_PCM_FORMAT_S16_LE: result = wav_sample::s16; return true;
    case SND_PCM_FORMAT_S32_LE: result = wav_sample::s32; return true;
    case SND_PCM_FORMAT_FLOAT_LE: result = wav_sample::f32; return true;
    default: return false;
    }
}

// The host is little-endian (x86-64), as the formats are, so samples are loaded as they lie.
double sample_read(wav_sample format, const uint8_t *sample)
{
    switch (format) {
    case wav_sample::u8: return (sample[0] - 128) / u8_scale;
    case wav_sample::s16: return load<int16_t>(sample) / s16_scale;
    case wav_sample::s32: return load<int32_t>(sample) / s32_scale;
    case wav_sample::f32: return load<float>(sample);
    }
    return 0.0;
}

void sample_write(wav_sample format, double value, uint8_t *sample)
{
    switch (format) {
    case wav_sample::u8:
        // 1.0 scales to 128, is clamped to 127 and stored as 255; 0.0 is stored as 128.
        sample[0] = static_cast<uint8_t>(clamped_integer(value * u8_scale, -128.0, 127.0) + 128.0);
        return;
    case wav_sample::s16:
        store(static_cast<int16_t>(clamped_integer(value * s16_scale, -32768.0, 32767.0)), sample);
        return;
    case wav_sample::s32:
        // Both bounds are exact in a double, so 1.0 becomes 2147483647 instead of overflowing the
        // cast.
        store(static_cast<int32_t>(clamped_integer(value * s32_scale, -s32_scale, s32_scale - 1.0)), sample);
        return;
    case wav_sample::f32:
        store(static_cast<float>(value), sample);
        return;
    }
}
