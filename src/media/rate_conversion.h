// A writer whose encoder runs at another rate than the PCM it is given: the PCM is resampled
// into a queue of the encoder's samples, from which whole encoder frames are taken.
#pragma once

#include "media/media_file.h"

// Sets up the conversion from signed 16-bit interleaved PCM at `input_rate` to the encoder's
// rate and format. Nothing is needed, and nothing is made, when the rates are the same. false
// when the conversion cannot be made.
bool rate_conversion_start(media_file *file, int input_rate);
// Resamples `samples` samples per channel of `pcm` and encodes every whole encoder frame that
// is then ready. 0, or FFmpeg's error.
int rate_conversion_encode(media_file *file, const uint8_t *pcm, int samples);
// Encodes what the resampler and the queue still hold, the last frame short. 0, or FFmpeg's error.
int rate_conversion_flush(media_file *file);
void rate_conversion_free(media_file *file);
