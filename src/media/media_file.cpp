#include "media/media_file.h"

#include "media/reader.h"
#include "media/writer.h"

#include <cstdarg>
#include <memory>
#include <mutex>
#include <new>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {

// FFmpeg's own diagnostics would reach the host's standard error stream; the library prints only
// its fixed one-line texts, so everything FFmpeg logs is dropped.
void drop_ffmpeg_log(void *, int, const char *, va_list) {}

// The largest block FFmpeg may allocate at once. A demuxer trusts the sizes a file declares: an
// 86-byte WAV file whose INFO chunk claims 1.7 GB made FFmpeg allocate and clear that much before
// refusing the file. No sound file needs a block this large (the sample table of a day of 48 kHz
// AAC takes about 100 MB).
constexpr size_t ffmpeg_largest_block = size_t{128} << 20;

// FFmpeg's settings are the process's; the library makes its own once, at the first record.
void set_up_ffmpeg_once()
{
    static std::once_flag set_up;
    std::call_once(set_up, [] {
        av_log_set_callback(drop_ffmpeg_log);
        av_max_alloc(ffmpeg_largest_block);
    });
}

// The failure result of an open in `mode`: callers judge a writer's open by 0, a reader's by -1.
int open_failure(int mode)
{
    return mode == media_file_read ? -1 : 0;
}

} // namespace

media_file *media_file_create()
{
    std::unique_ptr<media_file> file;
    try {
        file = std::make_unique<media_file>();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    set_up_ffmpeg_once();
    return file.release();
}

int media_file_open(media_file *file, const char *path, int mode)
{
    // A record that still holds an open container is refused: opening over it would lose what it
    // holds. Closing it first makes it reusable, as the joining does with its input record.
    if (!file || !path || file->format_ctx)
        return open_failure(mode);
    file->mode = mode;
    file->opened = 1;
    switch (mode) {
    case media_file_write:
        return media_file_open_writer(file, path);
    case media_file_read:
        return media_file_open_reader(file, path);
    default:
        return 0;
    }
}

#ifndef _WIN32
int media_file_open_stream(media_file *file, int fd, const zv_wake_fd *stop)
{
    if (!file || file->format_ctx)
        return -1;
    file->mode = media_file_read;
    file->opened = 1;
    const int opened = media_file_open_stream_reader(file, fd, stop);
    // A container that never opened leaves nothing for the close: the descriptor goes now.
    if (opened < 0 && !file->format_ctx)
        file->stream_source.reset();
    return opened;
}
#endif

int media_file_close(media_file *file, int mode)
{
    if (!file || !file->format_ctx || !file->opened || mode != file->mode)
        return 1;
    if (mode == media_file_write)
        media_file_close_writer(file);
    else if (mode == media_file_read)
        media_file_close_reader(file);
    return 1;
}

void media_file_destroy(media_file *file)
{
    // The record goes when this returns, after its mode's close.
    const std::unique_ptr<media_file> owned(file);
    if (owned)
        media_file_close(owned.get(), owned->mode);
}
