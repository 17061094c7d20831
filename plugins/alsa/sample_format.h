// The four sample formats the virtual device serves, those of WAV files, and the conversion of
// single samples between them through a common scale: -1.0 to 1.0, where 1.0 is the integer
// formats' 2^(bits - 1).
#pragma once

#include "wav/wav_format.h"

#include <alsa/asoundlib.h>

#include <cstdint>

// The format alsa-lib calls `format`; false when the device does not serve it.
bool sample_format_from_alsa(snd_pcm_format_t format, wav_sample &result);

// The sample at `sample`, which need not be aligned, on the common scale. Exact for every
// format: a double holds any 32-bit integer.
double sample_read(wav_sample format, const uint8_t *sample);

// Stores `value` in `format` at `sample`: integers rounded to nearest and clamped to their range.
// A value read by sample_read of the same format is stored back unchanged.
void sample_write(wav_sample format, double value, uint8_t *sample);
