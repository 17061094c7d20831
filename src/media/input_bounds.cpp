#include "media/input_bounds.h"

#include "media/format_allow_list.h"

#include <utility>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/time.h>
}

namespace {

// The deadline's value once it has passed: FFmpeg has been told to stop, and the call it was
// doing may have carried on as if the file ended there.
constexpr int64_t deadline_passed_mark = -1;

// FFmpeg's interrupt callback: whether the deadline at `opaque` (monotonic microseconds, 0 for
// none) has passed. FFmpeg asks before each read from the file, so this stays cheap.
int deadline_passed(void *opaque)
{
    int64_t &deadline = *static_cast<int64_t *>(opaque);
    if (deadline == deadline_passed_mark)
        return 1;
    if (deadline == 0 || av_gettime_relative() < deadline)
        return 0;
    deadline = deadline_passed_mark;
    return 1;
}

void start_deadline(media_file *file, int limit_ms)
{
    file->io_deadline_us = av_gettime_relative() + int64_t{limit_ms} * 1000;
}

void end_deadline(media_file *file)
{
    file->io_deadline_us = 0;
}

} // namespace

int media_file_open_input(media_file *file, const char *url, AVIOContext *io)
{
    ffmpeg_ptr<AVFormatContext> context(avformat_alloc_context());
    if (!context)
        return AVERROR(ENOMEM);
    // FFmpeg neither closes nor frees an I/O context it was given: the record does.
    context->pb = io;
    // A stream's probing waits for the writer: it takes the first packet's time and goes no
    // further than the parameters need, so that the playback starts with the first sound.
    if (io)
        context->max_ts_probe = 1;
    context->interrupt_callback = AVIOInterruptCB{deadline_passed, &file->io_deadline_us};
    context->probesize = media_file_probe_bytes;
    context->max_analyze_duration = media_file_analyse_us;
    // FFmpeg hands both lists on to any context a demultiplexer makes for itself.
    ffmpeg_ptr<AVDictionary> options;
    av_dict_set(ffmpeg_out(options), "format_whitelist", media_readable_formats, 0);
    av_dict_set(ffmpeg_out(options), "protocol_whitelist", "file", 0);
    // An ISO media file may refer to tracks in other files; they are never followed.
    av_dict_set(ffmpeg_out(options), "enable_drefs", "0", 0);
    // FFmpeg's WAV reader looks at its first 32 packets of 16-bit sound for other coded audio
    // before it gives one: in packets of 1 KiB instead of 4 KiB that is no further than it has
    // already read for S/PDIF data.
    if (io)
        av_dict_set(ffmpeg_out(options), "max_size", "1024", 0);
    start_deadline(file, io ? media_stream_open_limit_ms : media_file_open_limit_ms);
    // On failure FFmpeg frees the context and leaves format_ctx null.
    file->format_ctx = std::move(context);
    const int opened = avformat_open_input(ffmpeg_out(file->format_ctx), url, nullptr, ffmpeg_out(options));
    if (opened < 0)
        end_deadline(file);
    return opened;
}

int media_file_find_stream_info(media_file *file)
{
    int found = avformat_find_stream_info(file->format_ctx.get(), nullptr);
    // A demultiplexer may take an interrupted read for the end of the file and carry on: an open
    // that ran out of time has not seen the file and fails.
    if (file->io_deadline_us == deadline_passed_mark)
        found = AVERROR_EXIT;
    end_deadline(file);
    return found;
}

int media_file_deadline_left_ms(media_file *file)
{
    if (file->io_deadline_us == 0)
        return -1;
    if (file->io_deadline_us != deadline_passed_mark) {
        const int64_t left_us = file->io_deadline_us - av_gettime_relative();
        if (left_us > 0)
            return static_cast<int>((left_us + 999) / 1000);
        file->io_deadline_us = deadline_passed_mark;
    }
    return 0;
}

int media_file_read_packet(media_file *file, AVPacket *packet)
{
    start_deadline(file, media_file_read_limit_ms);
    int read = av_read_frame(file->format_ctx.get(), packet);
    if (file->io_deadline_us == deadline_passed_mark) {
        if (read >= 0)
            av_packet_unref(packet);
        read = AVERROR_EXIT;
    }
    end_deadline(file);
    return read;
}
