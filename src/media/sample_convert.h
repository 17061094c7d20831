// Conversion of PCM between FFmpeg sample formats at one sample rate and channel count: planar to
// interleaved and back, and between sample types. Identical interleaved formats are copied.
#pragma once

#include "media/ffmpeg_ptr.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

// The reader's sample-format codes. Decoded PCM is always interleaved in one of them.
enum sample_format_code : int {
    sample_format_u8 = 0,
    sample_format_s16 = 1,
    sample_format_s32 = 2,
    sample_format_float = 3,
};

// The most channels a converter takes (libswresample's own limit), so that an array of this many
// plane pointers always suffices.
constexpr int sample_converter_max_channels = 64;

// A new record is an unconfigured converter.
struct sample_converter {
    ffmpeg_ptr<SwrContext> swr;           // null while no conversion is needed or none is configured
    AVSampleFormat from = AV_SAMPLE_FMT_NONE;
    AVSampleFormat to = AV_SAMPLE_FMT_NONE;
    int channels = 0;                     // 0 while unconfigured
};

// Makes `converter` convert `from` into `to` for `channels` channels; keeps the configuration it
// has when that is the same, so calling it for every block costs nothing. false when
// libswresample refuses the pair or there are more channels than it takes (the converter is then
// unconfigured).
bool sample_converter_configure(sample_converter &converter, AVSampleFormat from, AVSampleFormat to, int channels);
// Converts `samples` samples per channel from the planes `in` (one pointer for interleaved PCM)
// into the planes `out`. false on failure.
bool sample_converter_run(sample_converter &converter, uint8_t *const *out, const uint8_t *const *in, int samples);
// Makes the converter unconfigured again.
void sample_converter_reset(sample_converter &converter);

// The interleaved format of the same sample type as `format`, narrowed to the four that the
// reader delivers: 8-bit unsigned, 16-bit, 32-bit and float (double becomes float, 64-bit
// integers 32-bit). AV_SAMPLE_FMT_NONE for an unknown format.
AVSampleFormat sample_format_deliverable(AVSampleFormat format);
// The code of a format that sample_format_deliverable gives.
sample_format_code sample_format_code_of(AVSampleFormat deliverable);
