/*
 * Resamples PCM blocks of whatever length into a queue that is read back in encoder-sized pieces.
 * A push converts into a scratch block kept between calls, then appends the result to the queue; a
 * take removes samples from its front. Push, queued and take need a start that made a resampler,
 * which rate_converter_resamples tells.
 */
#include "media/rate_conversion.h"

#include <algorithm>

extern "C" {
#include <libavutil/opt.h>
}

bool rate_converter_start(rate_converter &converter, AVCodecContext *encoder, int input_rate, int frame_samples)
{
    if (encoder->sample_rate == input_rate)
        return true;
    const int made = swr_alloc_set_opts2(ffmpeg_out(converter.resampler), &encoder->ch_layout, encoder->sample_fmt,
                                         encoder->sample_rate, &encoder->ch_layout, AV_SAMPLE_FMT_S16, input_rate, 0,
                                         nullptr);
    if (made < 0 || swr_init(converter.resampler.get()) < 0)
        return false;
    converter.channels = encoder->ch_layout.nb_channels;
    converter.format = encoder->sample_fmt;
    // Room for two frames' worth from the start, so that the queue does not grow per block.
    converter.queue.reset(av_audio_fifo_alloc(converter.format, converter.channels,
                                              2 * std::max(frame_samples, encoder->sample_rate / 10)));
    return converter.queue != nullptr;
}

bool rate_converter_resamples(const rate_converter &converter)
{
    return converter.resampler != nullptr;
}

int rate_converter_push(rate_converter &converter, const uint8_t *pcm, int samples)
{
    // An upper bound that counts samples the resampler still holds, so the conversion below may
    // give fewer.
    const int out = swr_get_out_samples(converter.resampler.get(), samples);
    if (out < 0)
        return out;
    if (out > converter.capacity) {
        // Grows only when a block is longer than every one before: not per block.
        converter.planes_block.reset();
        // Cleared before the allocation: if that fails, the next push must not take the freed
        // block for usable room.
        converter.capacity = 0;
        if (av_samples_alloc(converter.planes, nullptr, converter.channels, out, converter.format, 0) < 0)
            return AVERROR(ENOMEM);
        converter.planes_block.reset(converter.planes[0]);
        converter.capacity = out;
    }
    const uint8_t *in[1] = {pcm};
    const int converted =
        swr_convert(converter.resampler.get(), converter.planes, out, pcm ? in : nullptr, samples);
    if (converted < 0)
        return converted;
    // The queue grows by itself when full, so a short count means that failed.
    if (av_audio_fifo_write(converter.queue.get(), reinterpret_cast<void **>(converter.planes), converted) !=
        converted)
        return AVERROR(ENOMEM);
    return 0;
}

int rate_converter_queued(const rate_converter &converter)
{
    return av_audio_fifo_size(converter.queue.get());
}

bool rate_converter_take(rate_converter &converter, uint8_t **out, int samples)
{
    // A queue that is too short is still emptied into `out` before false is returned, so compare
    // with rate_converter_queued first.
    return av_audio_fifo_read(converter.queue.get(), reinterpret_cast<void **>(out), samples) == samples;
}

void rate_converter_reset(rate_converter &converter)
{
    // The owning members free what they held, and the plane pointers and capacity are cleared with
    // them.
    converter = rate_converter{};
}
