#include "media/media_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

#include <sys/stat.h>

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
    auto *file = static_cast<media_file *>(calloc(1, sizeof(media_file)));
    if (!file)
        return nullptr;
    set_up_ffmpeg_once();
    return file;
}

std::string media_file_url(const char *path)
{
    return std::string("file:") + path;
}

bool media_file_is_openable(const char *path, int mode)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return mode == media_file_write && errno == ENOENT;
    return mode == media_file_write ? !S_ISFIFO(status.st_mode) : S_ISREG(status.st_mode);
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
    if (!file)
        return;
    media_file_close(file, file->mode);
    free(file);
}
