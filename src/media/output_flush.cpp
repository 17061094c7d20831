/*
 * Turns one bound, 100 ms of sound, into multiplexer options, chosen by which option names a
 * format has, and into a flush deadline kept in the record. The options serve the header; the
 * flushing is started after it and then checked after each written packet.
 */
#include "media/output_flush.h"

#include "media/container_options.h"

#include <string>

ffmpeg_ptr<AVDictionary> media_output_flush_options(const AVOutputFormat *format)
{
    const std::string bound = std::to_string(media_output_flush_us);
    ffmpeg_ptr<AVDictionary> options;
    if (media_format_has_option(format, "movflags")) {
        av_dict_set(ffmpeg_out(options), "movflags", "+empty_moov+delay_moov+default_base_moof", 0);
        av_dict_set(ffmpeg_out(options), "frag_duration", bound.c_str(), 0);
    }
    if (media_format_has_option(format, "page_duration"))
        av_dict_set(ffmpeg_out(options), "page_duration", bound.c_str(), 0);
    return options;
}

void media_output_start_page_flushing(media_file *file)
{
    file->flushes_pages = media_format_has_option(file->out_format, "page_duration") && (file->out_format->flags & AVFMT_ALLOW_FLUSH);
    // With no deadline set, the first packet whose end is known is flushed at once and sets one.
    file->next_page_flush = AV_NOPTS_VALUE;
}

int media_output_flush_pages(media_file *file, int64_t packet_end)
{
    if (!file->flushes_pages || packet_end == AV_NOPTS_VALUE)
        return 0;
    if (file->next_page_flush != AV_NOPTS_VALUE && packet_end < file->next_page_flush)
        return 0;
    // Counted from this packet's end, so a long packet causes one flush, not several; in a 1/48000
    // time base the step is 4800.
    file->next_page_flush =
        packet_end + av_rescale_q(media_output_flush_us, AV_TIME_BASE_Q, file->out_stream->time_base);
    // A null packet makes a multiplexer that allows it write out everything it holds.
    const int status = av_write_frame(file->format_ctx.get(), nullptr);
    return status < 0 ? status : 0;
}
