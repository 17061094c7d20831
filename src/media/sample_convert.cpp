/*
 * Prepares and runs PCM format conversion, leaving the chosen route in the converter itself.
 * Configuring either builds a libswresample context or leaves it null for a plain copy, and
 * running reads that state, so a successful configure has to come first. The two format functions
 * at the end keep no state; the second takes the result of the first.
 */
#include "media/sample_convert.h"

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

// Both sides run at one rate: the converter changes formats, never the rate.
constexpr int any_rate = 48000;

// Identical planar formats still go through libswresample, because the copy path moves just the
// first plane.
bool is_plain_copy(AVSampleFormat from, AVSampleFormat to)
{
    return from == to && !av_sample_fmt_is_planar(from);
}

} // namespace

bool sample_converter_configure(sample_converter &converter, AVSampleFormat from, AVSampleFormat to, int channels)
{
    if (converter.channels == channels && converter.from == from && converter.to == to)
        return true;
    // Resetting before the checks means a refused request leaves no earlier configuration behind.
    sample_converter_reset(converter);
    if (channels < 1 || channels > sample_converter_max_channels)
        return false;
    if (!is_plain_copy(from, to)) {
        // The same layout on both sides, so nothing is remixed; only the count matters.
        AVChannelLayout layout;
        av_channel_layout_default(&layout, channels);
        const int status = swr_alloc_set_opts2(ffmpeg_out(converter.swr), &layout, to, any_rate, &layout, from, any_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (status < 0 || swr_init(converter.swr.get()) < 0) {
            sample_converter_reset(converter);
            return false;
        }
    }
    // Recorded only after success: a positive channel count is what lets a run treat a null
    // context as a copy.
    converter.from = from;
    converter.to = to;
    converter.channels = channels;
    return true;
}

bool sample_converter_run(sample_converter &converter, uint8_t *const *out, const uint8_t *const *in, int samples)
{
    if (converter.channels < 1 || samples < 0)
        return false;
    if (!converter.swr) {
        // 1024 stereo 16-bit samples give 1024 * 2 * 2 = 4096 bytes; the cast comes first so the
        // product is computed in size_t.
        memcpy(out[0], in[0], static_cast<size_t>(samples) * converter.channels * av_get_bytes_per_sample(converter.from));
        return true;
    }
    // The rates are equal, so every input sample comes out at once and nothing stays inside.
    return swr_convert(converter.swr.get(), const_cast<uint8_t **>(out), samples, const_cast<const uint8_t **>(in), samples) ==
           samples;
}

void sample_converter_reset(sample_converter &converter)
{
    converter = sample_converter{};
}

AVSampleFormat sample_format_deliverable(AVSampleFormat format)
{
    // Planar formats fold into their interleaved twins first, so S16P takes the S16 case.
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        return AV_SAMPLE_FMT_U8;
    case AV_SAMPLE_FMT_S16:
        return AV_SAMPLE_FMT_S16;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
        return AV_SAMPLE_FMT_S32;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
        return AV_SAMPLE_FMT_FLT;
    default:
        return AV_SAMPLE_FMT_NONE;
    }
}

sample_format_code sample_format_code_of(AVSampleFormat deliverable)
{
    switch (deliverable) {
    case AV_SAMPLE_FMT_U8:
        return sample_format_u8;
    case AV_SAMPLE_FMT_S16:
        return sample_format_s16;
    case AV_SAMPLE_FMT_S32:
        return sample_format_s32;
    // Float lands here, as would AV_SAMPLE_FMT_NONE, so callers need to rule that out beforehand.
    default:
        return sample_format_float;
    }
}
