// The read side of a media file: the demultiplexer, the decoder of the first audio stream, and
// its PCM handed out interleaved in one of the four deliverable sample formats.
#include "media/reader.h"

#include "media/file_checks.h"
#include "media/input_bounds.h"
#include "media/stream_input.h"
#include "port/log.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// An input the reader does not take: the reason goes to the log (and to the thread's last error).
int refuse_input(const std::string &label, const char *why)
{
    zv_log_line(zv_log_level::error, "media", "cannot read %s: %s", label.c_str(), why);
    return -1;
}

// What handing the decoder's output to the buffer ended with.
enum class decoder_output { needs_input, buffer_full, ended, failed };

int first_audio_stream(const AVFormatContext *ctx)
{
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return static_cast<int>(i);
    return -1;
}

// Only the audio stream is demultiplexed; the decode loop still skips any other stream's packet.
// The seek then also goes by the audio stream, which FFmpeg prefers over discarded ones.
void discard_other_streams(AVFormatContext *ctx, int audio_stream)
{
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (static_cast<int>(i) != audio_stream)
            ctx->streams[i]->discard = AVDISCARD_ALL;
}

int64_t known_duration_us(const AVFormatContext *ctx)
{
    return ctx->duration == AV_NOPTS_VALUE || ctx->duration < 0 ? 0 : ctx->duration;
}

int clamp_to_int(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

void fix_stream_info(media_file *file)
{
    file->bit_rate = clamp_to_int(file->format_ctx->bit_rate);
    file->sample_rate = file->dec_ctx->sample_rate;
    file->channels = file->dec_ctx->ch_layout.nb_channels;
    // What a stream's header says of its length is no promise that the stream keeps it.
    file->duration_ms = file->stream_source ? 0 : clamp_to_int(known_duration_us(file->format_ctx.get()) / 1000);
    file->output_format = sample_format_deliverable(file->dec_ctx->sample_fmt);
    // A decoder that names its format only with its first frame gets float, which every format
    // converts into without loss of range.
    if (file->output_format == AV_SAMPLE_FMT_NONE)
        file->output_format = AV_SAMPLE_FMT_FLT;
}

enum class hand_out { whole, partial, failed };

// Converts what is left of the pending frame into the buffer behind `total`, as far as it fits.
hand_out hand_out_frame(media_file *file, int &total)
{
    const AVFrame *frame = file->frame.get();
    const int channels = frame->ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int instant_bytes = channels * av_get_bytes_per_sample(file->output_format);
    const bool planar = av_sample_fmt_is_planar(format);
    if (!sample_converter_configure(file->converter, format, file->output_format, channels) ||
        instant_bytes > file->buffer_size)
        return hand_out::failed;

    const int count = std::min(frame->nb_samples - file->frame_offset, (file->buffer_size - total) / instant_bytes);
    if (count > 0) {
        const int plane_count = planar ? channels : 1;
        const int offset_bytes = file->frame_offset * av_get_bytes_per_sample(format) * (planar ? 1 : channels);
        const uint8_t *in[sample_converter_max_channels];
        for (int plane = 0; plane < plane_count; ++plane)
            in[plane] = frame->extended_data[plane] + offset_bytes;
        uint8_t *const out[1] = {file->buffer.get() + total};
        if (!sample_converter_run(file->converter, out, in, count))
            return hand_out::failed;
        file->frame_offset += count;
        total += count * instant_bytes;
    }
    return file->frame_offset < frame->nb_samples ? hand_out::partial : hand_out::whole;
}

// Hands out the pending frame, then every frame the decoder has ready, until it wants input, has
// ended, fails or the buffer is full (the frame then stays pending for the next call).
decoder_output hand_out_decoded(media_file *file, int &total)
{
    for (;;) {
        if (file->frame_pending) {
            const hand_out result = hand_out_frame(file, total);
            if (result == hand_out::partial)
                return decoder_output::buffer_full;
            media_file_forget_decoded_frame(file);
            if (result == hand_out::failed) {
                fputs("Error while decoding frame\n", stderr);
                return decoder_output::failed;
            }
        }
        const int status = avcodec_receive_frame(file->dec_ctx.get(), file->frame.get());
        if (status == AVERROR(EAGAIN))
            return decoder_output::needs_input;
        if (status == AVERROR_EOF)
            return decoder_output::ended;
        if (status < 0) {
            fputs("Error while decoding frame\n", stderr);
            return decoder_output::failed;
        }
        file->frame_pending = 1;
        file->frame_offset = 0;
    }
}

// At the end of the file the decoder gives up what it still holds back, once.
int drain_decoder(media_file *file, int &total)
{
    if (file->draining)
        return 0;
    file->draining = 1;
    if (avcodec_send_packet(file->dec_ctx.get(), nullptr) < 0)
        return 0;
    hand_out_decoded(file, total);
    return total > 0 ? 1 : 0;
}

int decode_next_packet(media_file *file, int &total)
{
    // What the decoder still held when the buffer ran full comes first, as a call of its own.
    const decoder_output held = hand_out_decoded(file, total);
    if (held == decoder_output::buffer_full || total > 0)
        return 1;
    if (held == decoder_output::ended)
        return 0;

    AVPacket *packet = file->packet.get();
    for (;;) {
        if (media_file_read_packet(file, packet) < 0)
            return drain_decoder(file, total);
        if (packet->stream_index == file->audio_stream)
            break;
        av_packet_unref(packet);
    }
    if (packet->size == 0) {
        av_packet_unref(packet);
        return 0;
    }
    const int status = avcodec_send_packet(file->dec_ctx.get(), packet);
    av_packet_unref(packet);
    if (status < 0) {
        fputs("Error while decoding frame\n", stderr);
        return 0;
    }
    return hand_out_decoded(file, total) == decoder_output::failed && total == 0 ? 0 : 1;
}

} // namespace

bool media_file_is_open_reader(const media_file *file)
{
    return file && file->mode == media_file_read && file->buffer;
}

void media_file_forget_decoded_frame(media_file *file)
{
    av_frame_unref(file->frame.get());
    file->frame_pending = 0;
    file->frame_offset = 0;
}

namespace {

// The rest of a reader's open once its container is open: the first audio stream's decoder and
// the decode buffer. `label` names the input in the log.
int open_decoding(media_file *file, const std::string &label)
{
    if (media_file_find_stream_info(file) < 0) {
        fputs("Couldn't find stream information\n", stderr);
        return refuse_input(label, "its streams cannot be read");
    }
    file->audio_stream = first_audio_stream(file->format_ctx.get());
    if (file->audio_stream < 0)
        return refuse_input(label, "it has no audio stream");
    const AVStream *stream = file->format_ctx->streams[file->audio_stream];
    file->decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!file->decoder)
        return refuse_input(label, "its audio is in a format there is no decoder for");
    file->dec_ctx.reset(avcodec_alloc_context3(file->decoder));
    if (!file->dec_ctx || avcodec_parameters_to_context(file->dec_ctx.get(), stream->codecpar) < 0)
        return -1;
    file->dec_ctx->pkt_timebase = stream->time_base;
    if (avcodec_open2(file->dec_ctx.get(), file->decoder, nullptr) < 0)
        return refuse_input(label, "its decoder does not open");
    discard_other_streams(file->format_ctx.get(), file->audio_stream);
    fix_stream_info(file);

    // The buffer comes last: a reader with a buffer has everything decoding needs.
    file->packet.reset(av_packet_alloc());
    file->frame.reset(av_frame_alloc());
    if (!file->packet || !file->frame)
        return -1;
    file->buffer.reset(static_cast<uint8_t *>(malloc(media_file_decode_buffer_bytes)));
    if (!file->buffer)
        return -1;
    file->buffer_size = media_file_decode_buffer_bytes;
    return 1;
}

int refuse_open(const std::string &label, const char *unreadable, int opened)
{
    fputs("open input file error\n", stderr);
    char error[AV_ERROR_MAX_STRING_SIZE] = "";
    return refuse_input(label, unreadable ? unreadable : av_make_error_string(error, sizeof error, opened));
}

} // namespace

int media_file_open_reader(media_file *file, const char *path)
{
    const std::string label = std::string("\"") + path + "\"";
    const char *unreadable = media_path_unreadable_at_once(path);
    const int opened = unreadable ? 0 : media_file_open_input(file, media_path_url(path).c_str());
    if (unreadable || opened < 0)
        return refuse_open(label, unreadable, opened);
    return open_decoding(file, label);
}

#ifndef _WIN32
int media_file_open_stream_reader(media_file *file, int fd, const zv_wake_fd *stop)
{
    const std::string label = "the stream on descriptor " + std::to_string(fd);
    AVIOContext *io = nullptr;
    if (const char *unreadable = media_stream_source_make(file, fd, stop, &io))
        return refuse_open(label, unreadable, 0);
    const int opened = media_file_open_input(file, "", io);
    if (opened < 0)
        return refuse_open(label, media_stream_source_ended_empty(file) ? "it ended before its first byte" : nullptr,
                           opened);
    return open_decoding(file, label);
}
#endif

void media_file_close_reader(media_file *file)
{
    file->buffer.reset();
    file->buffer_size = 0;
    file->packet.reset();
    file->frame.reset();
    sample_converter_reset(file->converter);
    file->dec_ctx.reset();
    file->decoder = nullptr;
    file->format_ctx.reset();
    file->stream_source.reset();
    file->frame_pending = 0;
    file->frame_offset = 0;
    file->draining = 0;
}

int media_file_stream_info(media_file *file, int *bit_rate, int *sample_rate, int *channels, int *duration_ms,
                           int *sample_format)
{
    if (!media_file_is_open_reader(file) || !bit_rate || !sample_rate || !channels || !duration_ms || !sample_format)
        return -1;
    *bit_rate = file->bit_rate;
    *sample_rate = file->sample_rate;
    *channels = file->channels;
    *duration_ms = file->duration_ms;
    *sample_format = sample_format_code_of(file->output_format);
    return 1;
}

int media_file_decode_next(media_file *file, uint8_t **data, int *length)
{
    if (!media_file_is_open_reader(file) || !data || !length)
        return -1;
    int total = 0;
    const int result = decode_next_packet(file, total);
    *data = file->buffer.get();
    *length = total;
    file->decoded = 1;
    return result;
}
