#include "media/plain_iso_output.h"

#include "media/container_options.h"
#include "media/ffmpeg_ptr.h"
#include "media/file_checks.h"
#include "media/input_bounds.h"
#include "media/join_output.h"
#include "media/media_file.h"
#include "port/path.h"

namespace {

// The plain file being written: its context, with the file it writes closed by the context.
struct plain_output {
    ffmpeg_ptr<AVFormatContext> context;
    AVStream *stream = nullptr;
};

bool open_plain_output(plain_output &out, const AVOutputFormat *format, const std::string &path,
                       const AVStream *from)
{
    if (avformat_alloc_output_context2(ffmpeg_out(out.context), format, nullptr, path.c_str()) < 0)
        return false;
    out.stream = avformat_new_stream(out.context.get(), nullptr);
    if (!out.stream || avcodec_parameters_copy(out.stream->codecpar, from->codecpar) < 0)
        return false;
    // The muxer chooses the tag for its own brand.
    out.stream->codecpar->codec_tag = 0;
    out.stream->time_base = from->time_base;
    return avio_open(&out.context->pb, media_path_url(path.c_str()).c_str(), AVIO_FLAG_WRITE) >= 0 &&
           avformat_write_header(out.context.get(), nullptr) >= 0;
}

// Copies every packet of the audio stream of `input` into `out`, the last one ending at
// `sound_end` (the input stream's time base) where the fragments gave it a whole frame.
bool copy_packets(media_file *input, int audio_stream, plain_output &out, int64_t sound_end)
{
    ffmpeg_ptr<AVPacket> held(av_packet_alloc());
    ffmpeg_ptr<AVPacket> next(av_packet_alloc());
    if (!held || !next)
        return false;
    bool holding = false;
    const auto write_held = [&] {
        held->stream_index = out.stream->index;
        return av_write_frame(out.context.get(), held.get()) >= 0;
    };
    for (;;) {
        const int read = media_file_read_packet(input, next.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return false;
        if (next->stream_index != audio_stream) {
            av_packet_unref(next.get());
            continue;
        }
        if (holding && !write_held())
            return false;
        av_packet_unref(held.get());
        std::swap(held, next);
        holding = true;
    }
    if (!holding)
        return false;
    if (held->pts != AV_NOPTS_VALUE && sound_end > held->pts && sound_end < held->pts + held->duration)
        held->duration = sound_end - held->pts;
    return write_held() && av_write_trailer(out.context.get()) >= 0;
}

bool rewrite_into(const char *path, const std::string &plain_path, const AVOutputFormat *format, int64_t sound_end,
                  AVRational time_base)
{
    const media_file_owner input(media_file_create());
    if (!input || media_file_open_input(input.get(), media_path_url(path).c_str()) < 0 ||
        media_file_find_stream_info(input.get()) < 0)
        return false;
    const int audio_stream = av_find_best_stream(input->format_ctx.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio_stream < 0)
        return false;
    const AVStream *from = input->format_ctx->streams[audio_stream];
    plain_output out;
    if (!open_plain_output(out, format, plain_path, from))
        return false;
    return copy_packets(input.get(), audio_stream, out, av_rescale_q(sound_end, time_base, from->time_base));
}

// Whether a new file beside `path` would have the file's own owner and group.
bool keeps_owner(const join_output &out)
{
    zv_path_status original, created;
    return zv_path_stat(out.target.c_str(), original) == 0 && zv_path_stat(out.temporary.c_str(), created) == 0 &&
           original.owner == created.owner && original.group == created.group;
}

} // namespace

bool media_output_is_fragmented(const AVOutputFormat *format)
{
    return format && media_format_has_option(format, "movflags");
}

bool media_output_make_plain(const char *path, const AVOutputFormat *format, int64_t sound_end, AVRational time_base)
{
    // The file is the one input of a joining into itself: the plain file is made beside it and
    // put in its place only once it is whole.
    const char *const inputs[] = {path};
    join_output out;
    if (!join_output_begin(out, path, inputs, 1) || out.temporary.empty())
        return false;
    const bool rewritten =
        keeps_owner(out) && rewrite_into(path, out.temporary, format, sound_end, time_base);
    return join_output_end(out, rewritten) && rewritten;
}
