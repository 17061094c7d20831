// A writer whose encoder runs at another rate than the PCM it is given: the PCM is resampled
// into a queue of the encoder's samples, from which the writer takes whole encoder frames.
#pragma once

#include "media/ffmpeg_ptr.h"
#include "media/sample_convert.h"

// A converter that was never started, or has been reset, converts nothing.
struct rate_converter {
    ffmpeg_ptr<SwrContext> resampler;   // null while the encoder runs at the rate of the PCM
    ffmpeg_ptr<AVAudioFifo> queue;      // resampled samples waiting for a whole encoder frame
    // The resampler's output planes, all in the one block `planes_block`, which holds `capacity`
    // samples per channel.
    ffmpeg_bytes planes_block;
    uint8_t *planes[sample_converter_max_channels] = {};
    int capacity = 0;
    int channels = 0;
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
};

// Sets up the conversion from signed 16-bit interleaved PCM at `input_rate` to the rate and
// format of `encoder`, whose frames take `frame_samples` samples per channel. Nothing is needed,
// and nothing is made, when the rates are the same. false when the conversion cannot be made.
bool rate_converter_start(rate_converter &converter, AVCodecContext *encoder, int input_rate, int frame_samples);
// Whether the converter resamples: it has been started for another rate than the encoder's.
bool rate_converter_resamples(const rate_converter &converter);
// Resamples `samples` samples per channel of `pcm` into the queue; a null `pcm` drains what the
// resampler still holds. 0, or FFmpeg's error.
int rate_converter_push(rate_converter &converter, const uint8_t *pcm, int samples);
// Samples per channel waiting in the queue.
int rate_converter_queued(const rate_converter &converter);
// Moves `samples` samples per channel from the queue into the encoder's planes `out`. false
// when the queue holds fewer.
bool rate_converter_take(rate_converter &converter, uint8_t **out, int samples);
void rate_converter_reset(rate_converter &converter);
