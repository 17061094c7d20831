#include "media/container_options.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

bool media_format_has_option(const AVOutputFormat *format, const char *name)
{
    // The look-up goes through the format's class rather than a context's private data, which
    // only formats with a class begin with.
    const AVClass *options = format->priv_class;
    return options && av_opt_find(&options, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
}

void container_options_for_long_files(const AVFormatContext *context, AVDictionary **options)
{
    // The WAV muxer keeps room for the 64-bit sizes in its header and uses it only when needed.
    if (media_format_has_option(context->oformat, "rf64"))
        av_dict_set(options, "rf64", "auto", 0);
}
