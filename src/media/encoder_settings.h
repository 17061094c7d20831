// The encoder's settings for a recording: the rate and bit rate asked for where the encoder
// takes them, else the nearest it takes.
#pragma once

#include "media/ffmpeg_ptr.h"

#include <functional>

// Opens `encoder` on a new context for `channels` channels at `sample_rate` Hz and `bit_rate`
// bit/s, after `configure` has set everything else on it. When the encoder refuses them:
// - a rate it does not take becomes the nearest it takes that keeps all of the sound (the next
//   higher one, or its highest), and a rate it refuses outright the next higher usual rate (or
//   the next lower one, from the highest down);
// - a bit rate it refuses at that rate becomes the nearest usual bit rate it takes, and where it
//   takes none, its default quality.
// The open context tells what was chosen (sample_rate, bit_rate). Null when nothing opens.
ffmpeg_ptr<AVCodecContext> encoder_open_nearest(const AVCodec *encoder, int bit_rate, int sample_rate, int channels,
                                                const std::function<void(AVCodecContext *)> &configure);
