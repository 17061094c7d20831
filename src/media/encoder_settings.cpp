#include "media/encoder_settings.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The rates and bit rates tried, in turn, when an encoder refuses those asked for.
constexpr int usual_rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000};
constexpr int usual_bit_rates[] = {8000,   12000,  16000,  24000,  32000,  40000,  48000,  56000,
                                   64000,  80000,  96000,  112000, 128000, 160000, 192000, 256000, 320000};

// The rates to try, best first: the one asked for when the encoder names no list of its own or
// names it; else the lowest it names above it, or its highest. An encoder without a list may
// still refuse the rate: then the usual rates above it, lowest first, and those below, highest
// first.
std::vector<int> rates_to_try(const AVCodec *encoder, int sample_rate)
{
    if (const int *listed = encoder->supported_samplerates) {
        int above = 0, highest = 0;
        for (; *listed; ++listed) {
            if (*listed == sample_rate)
                return {sample_rate};
            if (*listed > sample_rate && (above == 0 || *listed < above))
                above = *listed;
            highest = std::max(highest, *listed);
        }
        return {above ? above : highest};
    }
    std::vector<int> rates = {sample_rate};
    for (const int rate : usual_rates)
        if (rate > sample_rate)
            rates.push_back(rate);
    for (auto rate = std::rbegin(usual_rates); rate != std::rend(usual_rates); ++rate)
        if (*rate < sample_rate)
            rates.push_back(*rate);
    return rates;
}

// The bit rates to try: the one asked for, then the usual ones nearest to it first. 0 stands for
// the encoder's own quality setting, the last resort.
std::vector<int> bit_rates_to_try(int bit_rate)
{
    std::vector<int> bit_rates(std::begin(usual_bit_rates), std::end(usual_bit_rates));
    bit_rates.erase(std::remove(bit_rates.begin(), bit_rates.end(), bit_rate), bit_rates.end());
    std::stable_sort(bit_rates.begin(), bit_rates.end(),
                     [bit_rate](int a, int b) { return std::abs(a - bit_rate) < std::abs(b - bit_rate); });
    bit_rates.insert(bit_rates.begin(), bit_rate);
    bit_rates.push_back(0);
    return bit_rates;
}

ffmpeg_ptr<AVCodecContext> try_open(const AVCodec *encoder, int bit_rate, int sample_rate, int channels,
                                    const std::function<void(AVCodecContext *)> &configure)
{
    // A context whose open failed is not opened again: each attempt has a fresh one.
    ffmpeg_ptr<AVCodecContext> context(avcodec_alloc_context3(encoder));
    if (!context)
        return nullptr;
    context->sample_rate = sample_rate;
    av_channel_layout_default(&context->ch_layout, channels);
    context->time_base = AVRational{1, sample_rate};
    if (bit_rate > 0) {
        context->bit_rate = bit_rate;
    } else {
        // The middle of the usual quality scales (Vorbis 0 to 10, LAME's 9 to 0).
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = 3 * FF_QP2LAMBDA;
    }
    configure(context.get());
    if (avcodec_open2(context.get(), encoder, nullptr) < 0)
        context.reset();
    return context;
}

} // namespace

ffmpeg_ptr<AVCodecContext> encoder_open_nearest(const AVCodec *encoder, int bit_rate, int sample_rate, int channels,
                                                const std::function<void(AVCodecContext *)> &configure)
{
    const std::vector<int> bit_rates = bit_rates_to_try(bit_rate);
    for (const int rate : rates_to_try(encoder, sample_rate))
        for (const int candidate : bit_rates)
            if (ffmpeg_ptr<AVCodecContext> context = try_open(encoder, candidate, rate, channels, configure))
                return context;
    return nullptr;
}
