#include "media/container_options.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

void container_options_for_long_files(const AVFormatContext *context, AVDictionary **options)
{
    // Only a muxer with options has an option table at the head of its private data.
    if (!context->oformat->priv_class)
        return;
    void *muxer = context->priv_data;
    // The WAV muxer keeps room for the 64-bit sizes in its header and uses it only when needed.
    if (av_opt_find(muxer, "rf64", nullptr, 0, 0))
        av_dict_set(options, "rf64", "auto", 0);
}
