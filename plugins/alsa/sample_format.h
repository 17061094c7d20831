// The four sample formats the virtual device serves, and the conversion of single samples between
// them through a common scale: -1.0 to 1.0, where 1.0 is the integer formats' 2^(bits - 1).
#pragma once

#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>

enum class sample_format { u8, s16, s32, f32 };

// The format alsa-lib calls `format`; false when the device does not serve it.
bool sample_format_from_alsa(snd_pcm_format_t format, sample_format &result);

size_t sample_format_bytes(sample_format format);

// The sample at `sample`, which need not be aligned, on the common scale. Exact for every
// format: a double holds any 32-bit integer.
double sample_read(sample_format format, const uint8_t *sample);

// Stores `value` in `format` at `sample`: integers rounded to nearest and clamped to their range.
// A value read by sample_read of the same format is stored back unchanged.
void sample_write(sample_format format, double value, uint8_t *sample);
