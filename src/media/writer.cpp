// The write side of a media file: one audio stream in the container that the file name chose,
// fed with signed 16-bit interleaved PCM one encoder frame at a time.
#include "media/writer.h"

#include "media/container_options.h"
#include "media/encoder_settings.h"
#include "media/file_checks.h"
#include "media/format_allow_list.h"
#include "media/output_flush.h"
#include "media/plain_iso_output.h"
#include "port/log.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int default_bit_rate = 64000;

bool is_16bit_pcm(AVCodecID id)
{
    return id >= AV_CODEC_ID_PCM_S16LE && id <= AV_CODEC_ID_PCM_U16BE;
}

// The encoder's input format: 16-bit interleaved when it takes that, as the writer is given it;
// else 16-bit planar, the cheapest conversion; else the first it names.
AVSampleFormat encoder_sample_format(const AVCodec *encoder)
{
    if (!encoder->sample_fmts)
        return AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat wanted : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P})
        for (const AVSampleFormat *format = encoder->sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format)
            if (*format == wanted)
                return wanted;
    return encoder->sample_fmts[0];
}

// Encoders with a fixed frame take exactly that; the others take 4096 samples over all channels,
// or 2048 for the 16-bit PCM codecs.
int frame_samples_for(const AVCodecContext *encoder, int channels)
{
    if (encoder->frame_size > 1)
        return encoder->frame_size;
    const int samples = 4096 / channels;
    return is_16bit_pcm(encoder->codec_id) ? samples / 2 : samples;
}

// The encoder codes each packet into a buffer of the writer's pool rather than into one that
// FFmpeg allocates for it, so that a block allocates only the references FFmpeg itself makes. The
// pool grows, to twice the size asked for, when a packet does not fit; buffers still in use keep
// the pool they came from.
int pooled_packet_buffer(AVCodecContext *encoder, AVPacket *packet, int flags)
{
    if (!(encoder->codec->capabilities & AV_CODEC_CAP_DR1))
        return avcodec_default_get_encode_buffer(encoder, packet, flags);
    auto *file = static_cast<media_file *>(encoder->opaque);
    const int needed = packet->size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (packet->size < 0 || needed > INT_MAX / 2)
        return AVERROR(EINVAL);
    if (needed > file->packet_pool_bytes) {
        file->packet_pool.reset(av_buffer_pool_init(static_cast<size_t>(needed) * 2, nullptr));
        file->packet_pool_bytes = file->packet_pool ? needed * 2 : 0;
    }
    packet->buf = file->packet_pool ? av_buffer_pool_get(file->packet_pool.get()) : nullptr;
    if (!packet->buf)
        return AVERROR(ENOMEM);
    packet->data = packet->buf->data;
    memset(packet->data + packet->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return 0;
}

// The encoder's input frame, its converter, and the reused packet, made once for the whole file.
bool make_frame_objects(media_file *file)
{
    const AVCodecContext *encoder = file->enc_ctx.get();
    file->buffer_size = file->frame_samples * 2 * encoder->ch_layout.nb_channels;
    file->pcm_stage.reset(static_cast<uint8_t *>(av_malloc(file->buffer_size)));
    file->packet.reset(av_packet_alloc());
    file->frame.reset(av_frame_alloc());
    if (!file->pcm_stage || !file->packet || !file->frame)
        return false;
    file->frame->format = encoder->sample_fmt;
    file->frame->nb_samples = file->frame_samples;
    if (av_channel_layout_copy(&file->frame->ch_layout, &encoder->ch_layout) < 0 ||
        av_frame_get_buffer(file->frame.get(), 0) < 0)
        return false;
    return sample_converter_configure(file->converter, AV_SAMPLE_FMT_S16, encoder->sample_fmt,
                                      encoder->ch_layout.nb_channels);
}

// Writes one coded packet, timed in the encoder's time base, to the output stream. 0, or
// FFmpeg's error.
int write_coded_packet(media_file *file, AVPacket *packet)
{
    packet->stream_index = file->out_stream->index;
    packet->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(packet, file->enc_ctx->time_base, file->out_stream->time_base);
    const int64_t packet_end = packet->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : packet->pts + packet->duration;
    const int status = av_interleaved_write_frame(file->format_ctx.get(), packet);
    return status < 0 ? status : media_output_flush_pages(file, packet_end);
}

// Writes every packet that the encoder has ready. 0, or FFmpeg's error.
int write_ready_packets(media_file *file)
{
    AVPacket *packet = file->packet.get();
    for (;;) {
        int status = avcodec_receive_packet(file->enc_ctx.get(), packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return 0;
        if (status < 0)
            return status;
        status = write_coded_packet(file, packet);
        if (status < 0)
            return status;
    }
}

// Encodes `frame` (the encoder's format and rate) at the writer's next time and writes the
// packets that come out. 0, or FFmpeg's error.
int encode_frame(media_file *file, AVFrame *frame)
{
    frame->pts = file->next_pts;
    file->next_pts += frame->nb_samples;
    const int status = avcodec_send_frame(file->enc_ctx.get(), frame);
    return status < 0 ? status : write_ready_packets(file);
}

// Takes `samples` samples per channel of resampled sound from the queue into the writer's frame
// and encodes it.
int encode_from_queue(media_file *file, int samples)
{
    AVFrame *frame = file->frame.get();
    int status = av_frame_make_writable(frame);
    if (status < 0)
        return status;
    frame->nb_samples = samples;
    if (!rate_converter_take(file->resampling, frame->extended_data, samples))
        return AVERROR(EINVAL);
    return encode_frame(file, frame);
}

// Encodes whole frames while the queue holds them.
int encode_whole_queued_frames(media_file *file)
{
    int status = 0;
    while (status >= 0 && rate_converter_queued(file->resampling) >= file->frame_samples)
        status = encode_from_queue(file, file->frame_samples);
    return status;
}

// Resamples `samples` samples per channel of `pcm` and encodes every whole encoder frame that is
// then ready.
int encode_resampled(media_file *file, const uint8_t *pcm, int samples)
{
    const int status = rate_converter_push(file->resampling, pcm, samples);
    return status < 0 ? status : encode_whole_queued_frames(file);
}

// Encodes what the resampler and the queue still hold, the last frame short.
int flush_resampled(media_file *file)
{
    int status = encode_resampled(file, nullptr, 0);
    const int left = rate_converter_queued(file->resampling);
    if (status >= 0 && left > 0)
        status = encode_from_queue(file, left);
    return status;
}

// 16-bit PCM in the host's byte order is coded as it is given: its packet is the samples
// themselves. The encoder's round (the frame sent, referenced, copied into its packet and
// received) cost more than the rest of the writing of a frame.
bool codes_pcm_as_given(const AVCodecContext *encoder)
{
    return encoder->codec_id == AV_NE(AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_S16LE) &&
           encoder->sample_fmt == AV_SAMPLE_FMT_S16;
}

// Writes `samples` samples per channel of the PCM at `pcm` as the one packet the encoder would
// make of them, timed as it would time it. 0, or FFmpeg's error.
int write_pcm_as_packet(media_file *file, const uint8_t *pcm, int samples)
{
    AVPacket *packet = file->packet.get();
    packet->size = samples * file->enc_ctx->ch_layout.nb_channels * 2;
    const int status = pooled_packet_buffer(file->enc_ctx.get(), packet, 0);
    if (status < 0)
        return status;
    memcpy(packet->data, pcm, static_cast<size_t>(packet->size));
    packet->pts = packet->dts = file->next_pts;
    packet->duration = samples;
    file->next_pts += samples;
    return write_coded_packet(file, packet);
}

// Encodes `samples` samples per channel of interleaved 16-bit PCM at `pcm` (the stage, or a
// caller's block that is one whole frame) and writes what comes out.
int encode_pcm(media_file *file, const uint8_t *pcm, int samples)
{
    if (rate_converter_resamples(file->resampling))
        return encode_resampled(file, pcm, samples);
    if (codes_pcm_as_given(file->enc_ctx.get()))
        return write_pcm_as_packet(file, pcm, samples);
    AVFrame *frame = file->frame.get();
    // The encoder has let go of the frame by now, so this normally keeps its buffers.
    int status = av_frame_make_writable(frame);
    if (status < 0)
        return status;
    frame->nb_samples = samples;
    const uint8_t *const in[1] = {pcm};
    if (!sample_converter_run(file->converter, frame->extended_data, in, samples))
        return AVERROR(EINVAL);
    return encode_frame(file, frame);
}

// Everything written reaches the file: the staged samples go out as a short last frame (FFmpeg
// pads it with silence for encoders that take only whole frames), then the encoder gives up the
// frames it holds back. An encoder that was never given a frame (the joining's) is not asked, so
// that it adds nothing of its own. 0, or FFmpeg's error.
int finish_stream(media_file *file)
{
    const int whole_samples = file->staged_samples / file->enc_ctx->ch_layout.nb_channels;
    file->staged_samples = 0;
    int status = whole_samples > 0 ? encode_pcm(file, file->pcm_stage.get(), whole_samples) : 0;
    if (status >= 0 && rate_converter_resamples(file->resampling))
        status = flush_resampled(file);
    if (status >= 0 && file->next_pts > 0)
        status = avcodec_send_frame(file->enc_ctx.get(), nullptr);
    if (status >= 0 && file->next_pts > 0)
        status = write_ready_packets(file);
    if (status < 0)
        fputs("Error while writing audio frame\n", stderr);
    return status;
}

// Creates the one file the output is named after. A container that would write other files, or
// none, cannot be had as that file: it is refused before anything is created.
// The reason goes to the log (and to the thread's last error).
bool open_output_file(media_file *file)
{
    AVFormatContext *context = file->format_ctx.get();
    const char *why = media_format_writes_one_file(file->out_format) ? media_path_unwritable_at_once(context->url)
                                                                    : "its format would not write one file";
    char error[AV_ERROR_MAX_STRING_SIZE] = "";
    if (!why) {
        const int opened = avio_open(&context->pb, media_path_url(context->url).c_str(), AVIO_FLAG_WRITE);
        if (opened < 0)
            why = av_make_error_string(error, sizeof error, opened);
    }
    if (why) {
        zv_log_line(zv_log_level::error, "media", "cannot write \"%s\": %s", context->url, why);
        return false;
    }
    media_format_refuse_other_files(context);
    return true;
}

bool is_prepared_writer(const media_file *file)
{
    return file && file->mode == media_file_write && file->header_written && !file->trailer_written;
}

} // namespace

int media_file_open_writer(media_file *file, const char *path)
{
    file->out_format = av_guess_format(nullptr, path, nullptr);
    if (!file->out_format) {
        fputs("Could not deduce output format from file extension: using mp3.\n", stdout);
        file->out_format = av_guess_format("mp3", nullptr, nullptr);
    }
    if (!file->out_format) {
        fputs("Could not find suitable output format\n", stderr);
        return 0;
    }
    // The context takes the format and a copy of the name; nothing exists on disk yet.
    if (avformat_alloc_output_context2(ffmpeg_out(file->format_ctx), file->out_format, nullptr, path) < 0) {
        fputs("Memory error\n", stderr);
        return 0;
    }
    return 1;
}

bool media_file_finish(media_file *file)
{
    if (!is_prepared_writer(file))
        return false;
    const int status = finish_stream(file);
    file->trailer_written = 1;
    file->sound_end = file->next_pts;
    file->finished_cleanly = av_write_trailer(file->format_ctx.get()) >= 0 && status >= 0;
    return file->finished_cleanly;
}

void media_file_close_writer(media_file *file)
{
    media_file_finish(file);
    // Taken before the context goes: its name is the file's, and its close is the file's.
    const bool make_plain = file->finished_cleanly && file->enc_ctx && media_output_is_fragmented(file->out_format);
    const std::string path = make_plain ? std::string(file->format_ctx->url) : std::string();
    const AVRational time_base = make_plain ? file->enc_ctx->time_base : AVRational{1, 1};
    file->enc_ctx.reset();
    rate_converter_reset(file->resampling);
    file->packet_pool.reset();
    file->packet_pool_bytes = 0;
    file->pcm_stage.reset();
    file->frame.reset();
    file->packet.reset();
    sample_converter_reset(file->converter);
    // The context closes the file it writes to as it goes.
    file->out_stream = nullptr;
    file->format_ctx.reset();
    file->staged_samples = 0;
    file->next_pts = 0;
    file->header_written = 0;
    file->trailer_written = 0;
    file->finished_cleanly = 0;
    if (make_plain)
        media_output_make_plain(path.c_str(), file->out_format, file->sound_end, time_base);
}

int media_file_prepare_stream(media_file *file, int bit_rate, int sample_rate, int channels)
{
    if (!file || file->mode != media_file_write || !file->format_ctx || file->out_stream)
        return 0;
    if (channels < 1 || sample_rate < 1)
        return 0;
    const AVCodecID codec_id = file->out_format->audio_codec;
    if (codec_id == AV_CODEC_ID_NONE)
        return 0;
    file->out_stream = avformat_new_stream(file->format_ctx.get(), nullptr);
    if (!file->out_stream) {
        fputs("Could not alloc stream\n", stderr);
        return 0;
    }
    file->out_stream->id = 1;
    const AVCodec *encoder = avcodec_find_encoder(codec_id);
    if (!encoder) {
        fputs("codec not found\n", stderr);
        return 0;
    }
    // An encoder that does not take the rate or the bit rate gets the nearest it takes, and the
    // PCM is resampled to its rate: the file then holds, and says, what the encoder made.
    const bool global_header = file->out_format->flags & AVFMT_GLOBALHEADER;
    file->enc_ctx = encoder_open_nearest(encoder, bit_rate ? bit_rate : default_bit_rate, sample_rate, channels,
                                         [&](AVCodecContext *context) {
                                             context->sample_fmt = encoder_sample_format(encoder);
                                             context->opaque = file;
                                             context->get_encode_buffer = pooled_packet_buffer;
                                             if (global_header)
                                                 context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
                                         });
    if (!file->enc_ctx) {
        fputs("could not open codec\n", stderr);
        return 0;
    }
    AVCodecContext *context = file->enc_ctx.get();
    file->frame_samples = frame_samples_for(context, channels);
    if (avcodec_parameters_from_context(file->out_stream->codecpar, context) < 0 || !make_frame_objects(file) ||
        !rate_converter_start(file->resampling, context, sample_rate, file->frame_samples)) {
        fputs("Memory error\n", stderr);
        return 0;
    }
    file->out_stream->time_base = context->time_base;
    return 1;
}

int media_file_write_header(media_file *file)
{
    if (!file || file->mode != media_file_write || !file->pcm_stage || file->header_written)
        return 0;
    AVFormatContext *context = file->format_ctx.get();
    if (!context->pb && !open_output_file(file)) {
        fprintf(stderr, "Could not open '%s'\n", context->url);
        return 0;
    }
    // Whatever has been written is in the file even if the process dies: every packet goes to
    // the file as it is written, and the multiplexers that gather packets give them out every
    // 100 ms of sound. A disk that fills up is so also noticed at the packet that does not fit.
    context->flush_packets = 1;
    ffmpeg_ptr<AVDictionary> options = media_output_flush_options(file->out_format);
    container_options_for_long_files(context, ffmpeg_out(options));
    // FFmpeg checks the stream against the container here; a refusal fails the preparation.
    const int written = avformat_write_header(context, ffmpeg_out(options));
    if (written < 0) {
        fputs("Invalid output format parameters\n", stderr);
        char error[AV_ERROR_MAX_STRING_SIZE];
        zv_log_line(zv_log_level::error, "media", "cannot write \"%s\": the %s container refuses the stream (%s)",
                    context->url, file->out_format->name, av_make_error_string(error, sizeof error, written));
        return 0;
    }
    file->header_written = 1;
    media_output_start_page_flushing(file);
    return 1;
}

int media_file_prepare_encoder(media_file *file, int bit_rate, int sample_rate, int channels)
{
    return media_file_prepare_stream(file, bit_rate, sample_rate, channels) == 1 ? media_file_write_header(file) : 0;
}

int media_file_write_pcm(media_file *file, const uint8_t *data, int length)
{
    if (!is_prepared_writer(file) || length < 0 || (!data && length > 0))
        return -1;
    if (length == 0)
        return 0;
    const int channels = file->enc_ctx->ch_layout.nb_channels;
    const int room_bytes = (file->frame_samples * channels - file->staged_samples) * 2;
    uint8_t *stage_end = file->pcm_stage.get() + file->staged_samples * 2;
    if (length < room_bytes) {
        memcpy(stage_end, data, length);
        file->staged_samples += length / 2;
        return 0;
    }
    // A block that starts a frame and fills it, as each of the recorder's does, is encoded where it
    // is: the stage would only copy it.
    const uint8_t *frame_pcm = file->pcm_stage.get();
    if (file->staged_samples == 0)
        frame_pcm = data;
    else
        memcpy(stage_end, data, room_bytes);
    file->staged_samples = 0;
    if (encode_pcm(file, frame_pcm, file->frame_samples) < 0) {
        fputs("Error while writing audio frame\n", stderr);
        return -1;
    }
    return length - room_bytes;
}
