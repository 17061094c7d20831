// Seeking a reader to an exact place: the container is sought to a point before the target, and
// what is decoded before the target is dropped, so that decoding goes on from the target's sample
// in every format, whether the container seeks to the nearest key point, to the next page or
// anywhere else near it.
#include "media/input_bounds.h"
#include "media/media_file.h"
#include "media/reader.h"

#include <algorithm>
#include <cmath>

namespace {

// Decoders that carry state from packet to packet (overlapping transforms, a bit reservoir)
// need some sound before the target to give its samples as a decoding from the start does.
constexpr int64_t preroll_ms = 200;
// Longer than any file: the sample arithmetic stays far inside 64 bits.
constexpr int64_t farthest_target_ms = int64_t{1} << 50;

const AVStream *audio_stream_of(const media_file *file)
{
    return file->format_ctx->streams[file->audio_stream];
}

// The stream's own start: its first sample's time, in its time base.
int64_t stream_start(const AVStream *stream)
{
    return stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
}

// Where a decoded frame starts, in samples from the stream's start; `expected` when the frame
// tells no time (it then follows the frame before).
int64_t frame_start(const media_file *file, const AVFrame *frame, int64_t expected)
{
    const int64_t time = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (time == AV_NOPTS_VALUE)
        return expected;
    const AVStream *stream = audio_stream_of(file);
    return av_rescale_q(time - stream_start(stream), stream->time_base, AVRational{1, file->sample_rate});
}

// After the container has moved, the decoder starts afresh.
void restart_decoding(media_file *file)
{
    avcodec_flush_buffers(file->dec_ctx.get());
    media_file_forget_decoded_frame(file);
    file->draining = 0;
}

// Moves the container to at or before `target` samples, a little earlier for the decoder to
// settle; where it cannot go there, to the start. Returns the sample it was sought to.
int64_t seek_container(media_file *file, int64_t target)
{
    const AVStream *stream = audio_stream_of(file);
    const int64_t preroll =
        std::max<int64_t>(int64_t{file->sample_rate} * preroll_ms / 1000, stream->codecpar->seek_preroll);
    // Not held at the start: a file that states its encoder's priming (an edit list) starts its
    // sound after its first packet, which the decoder needs before the start too.
    const int64_t from = target - preroll;
    const int64_t timestamp =
        stream_start(stream) + av_rescale_q(from, AVRational{1, file->sample_rate}, stream->time_base);
    const bool sought = av_seek_frame(file->format_ctx.get(), file->audio_stream, timestamp, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!sought)
        av_seek_frame(file->format_ctx.get(), file->audio_stream, stream_start(stream), AVSEEK_FLAG_BACKWARD);
    restart_decoding(file);
    return sought ? from : 0;
}

// Moves the container to its first packet, before the stream's start where the first packets
// only prime the decoder. A container sought to its start by time may go on from a later packet:
// Ogg goes on from the packet at time 0, behind the one its Vorbis decoder needs first. Sought to
// its first byte it goes on from its first packet; a container that takes no byte seek is sought
// to just before its start.
void seek_container_to_first_packet(media_file *file)
{
    const AVStream *stream = audio_stream_of(file);
    if (avformat_seek_file(file->format_ctx.get(), -1, INT64_MIN, INT64_MIN, INT64_MIN, AVSEEK_FLAG_BYTE) < 0 &&
        av_seek_frame(file->format_ctx.get(), file->audio_stream, stream_start(stream) - 1,
                      AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        av_seek_frame(file->format_ctx.get(), file->audio_stream, stream_start(stream), AVSEEK_FLAG_BACKWARD);
    restart_decoding(file);
}

// Gives the decoder the next packet of the audio stream, or the end of the file. false when the
// decoder takes neither.
bool feed_decoder(media_file *file)
{
    AVPacket *packet = file->packet.get();
    while (media_file_read_packet(file, packet) >= 0) {
        if (packet->stream_index != file->audio_stream || packet->size == 0) {
            av_packet_unref(packet);
            continue;
        }
        const int status = avcodec_send_packet(file->dec_ctx.get(), packet);
        av_packet_unref(packet);
        // A packet that the decoder finds invalid is passed over on the way to the target; any
        // other refusal ends the decoding there.
        if (status >= 0 || status == AVERROR_INVALIDDATA)
            return true;
        return false;
    }
    if (file->draining)
        return false;
    file->draining = 1;
    return avcodec_send_packet(file->dec_ctx.get(), nullptr) >= 0;
}

// Decodes up to the frame holding the sample `target` and leaves it pending from that sample on;
// frames before it are dropped. A frame that tells no time follows the one before, the first
// the place the container was sought to. The sample at which decoding goes on: the target, a
// later sample when the file has a gap there, or the end of the file.
int64_t decode_up_to(media_file *file, int64_t sought, int64_t target)
{
    int64_t position = sought;
    for (;;) {
        const int status = avcodec_receive_frame(file->dec_ctx.get(), file->frame.get());
        if (status == AVERROR(EAGAIN)) {
            if (feed_decoder(file))
                continue;
            return position;
        }
        if (status < 0)
            return position;
        const int64_t start = frame_start(file, file->frame.get(), position);
        position = start + file->frame->nb_samples;
        if (position <= target) {
            av_frame_unref(file->frame.get());
            continue;
        }
        file->frame_pending = 1;
        file->frame_offset = static_cast<int>(std::max<int64_t>(target - start, 0));
        return start + file->frame_offset;
    }
}

} // namespace

int64_t media_file_seek_ms(media_file *file, int64_t target_ms)
{
    // A stream's bytes are gone once read: it cannot go back, and going ahead would drop sound.
    if (!media_file_is_open_reader(file) || file->stream_source)
        return -1;
    // Whole seconds, rounded down, and never before the start.
    const int64_t seconds = std::clamp<int64_t>(target_ms, 0, farthest_target_ms) / 1000;
    if (file->sample_rate <= 0) {
        // No rate to count samples by: the container goes to the second as well as it can.
        av_seek_frame(file->format_ctx.get(), -1, seconds * AV_TIME_BASE, AVSEEK_FLAG_BACKWARD);
        restart_decoding(file);
        return seconds * 1000;
    }
    const int64_t target = seconds * file->sample_rate;
    int64_t landing = decode_up_to(file, seek_container(file, target), target);
    // Decoding went on from after the target: the container's seek landed too late for the
    // decoder. From the first packet on, every sample is decoded.
    if (landing > target) {
        seek_container_to_first_packet(file);
        landing = decode_up_to(file, 0, target);
    }
    return landing * 1000 / file->sample_rate;
}

int media_file_seek(media_file *file, float fraction)
{
    if (!media_file_is_open_reader(file))
        return -1;
    // The single-precision fraction of the duration, in extended precision: 0.7 of 10 s
    // (0.699999988) is 6999 ms, which the seek takes to 6 s.
    const int64_t duration_us = file->format_ctx->duration > 0 ? file->format_ctx->duration : 0;
    const long double target_ms = static_cast<long double>(duration_us) * fraction / 1000.0L;
    if (std::isfinite(target_ms) && std::fabs(target_ms) < 1e15L)
        media_file_seek_ms(file, static_cast<int64_t>(target_ms));
    return 1;
}
