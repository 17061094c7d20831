#include "media/rate_conversion.h"

#include <algorithm>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Takes `samples` samples per channel from the queue into the writer's frame and encodes it.
int encode_from_queue(media_file *file, int samples)
{
    AVFrame *frame = file->frame;
    int status = av_frame_make_writable(frame);
    if (status < 0)
        return status;
    frame->nb_samples = samples;
    if (av_audio_fifo_read(file->resampled, reinterpret_cast<void **>(frame->extended_data), samples) != samples)
        return AVERROR(EINVAL);
    return media_file_encode_frame(file, frame);
}

// Encodes whole frames while the queue holds them.
int encode_whole_frames(media_file *file)
{
    int status = 0;
    while (status >= 0 && av_audio_fifo_size(file->resampled) >= file->frame_samples)
        status = encode_from_queue(file, file->frame_samples);
    return status;
}

// Resamples `samples` (null at the end: what the resampler holds) into the queue.
int resample_into_queue(media_file *file, const uint8_t *pcm, int samples)
{
    const int out = swr_get_out_samples(file->resampler, samples);
    if (out < 0)
        return out;
    if (out > file->resampled_capacity) {
        // Grows only when a block is longer than every one before: not per block.
        av_freep(&file->resampled_planes[0]);
        if (av_samples_alloc(file->resampled_planes, nullptr, file->enc_ctx->ch_layout.nb_channels, out,
                             file->enc_ctx->sample_fmt, 0) < 0)
            return AVERROR(ENOMEM);
        file->resampled_capacity = out;
    }
    const uint8_t *in[1] = {pcm};
    const int converted = swr_convert(file->resampler, file->resampled_planes, out, pcm ? in : nullptr, samples);
    if (converted < 0)
        return converted;
    if (av_audio_fifo_write(file->resampled, reinterpret_cast<void **>(file->resampled_planes), converted) !=
        converted)
        return AVERROR(ENOMEM);
    return 0;
}

} // namespace

bool rate_conversion_start(media_file *file, int input_rate)
{
    AVCodecContext *encoder = file->enc_ctx;
    if (encoder->sample_rate == input_rate)
        return true;
    if (swr_alloc_set_opts2(&file->resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                            &encoder->ch_layout, AV_SAMPLE_FMT_S16, input_rate, 0, nullptr) < 0 ||
        swr_init(file->resampler) < 0)
        return false;
    // Room for two frames' worth from the start, so that the queue does not grow per block.
    file->resampled = av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels,
                                          2 * std::max(file->frame_samples, encoder->sample_rate / 10));
    return file->resampled != nullptr;
}

int rate_conversion_encode(media_file *file, const uint8_t *pcm, int samples)
{
    const int status = resample_into_queue(file, pcm, samples);
    return status < 0 ? status : encode_whole_frames(file);
}

int rate_conversion_flush(media_file *file)
{
    int status = resample_into_queue(file, nullptr, 0);
    if (status >= 0)
        status = encode_whole_frames(file);
    if (status >= 0 && av_audio_fifo_size(file->resampled) > 0)
        status = encode_from_queue(file, av_audio_fifo_size(file->resampled));
    return status;
}

void rate_conversion_free(media_file *file)
{
    swr_free(&file->resampler);
    if (file->resampled) {
        av_audio_fifo_free(file->resampled);
        file->resampled = nullptr;
    }
    av_freep(&file->resampled_planes[0]);
    file->resampled_capacity = 0;
}
