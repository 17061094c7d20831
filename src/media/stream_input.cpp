#include "media/stream_input.h"

#include "media/input_bounds.h"
#include "port/owned_fd.h"
#include "port/wake_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <unistd.h>
#include <utility>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace {

// What FFmpeg asks of the descriptor at once; its probing reads grow from there.
constexpr int read_block_bytes = 32768;

} // namespace

struct media_stream_source {
    zv_fd fd;
    const zv_wake_fd *stop = nullptr;
    bool touched = false; // a byte has come
    bool ended = false;   // the writer has closed its end
    // FFmpeg's I/O context; its buffer may be replaced by FFmpeg, so it is freed through the
    // context. The container that reads through it is closed first (the record's close).
    AVIOContext *io = nullptr;

    ~media_stream_source()
    {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

void media_stream_source_deleter::operator()(media_stream_source *source) const
{
    delete source;
}

namespace {

// Waits for the descriptor within the call's deadline: true when it is readable (or at its end),
// false when the deadline has passed or the stop was raised.
bool wait_for_input(media_file *file, const media_stream_source &source)
{
    for (;;) {
        const int left_ms = media_file_deadline_left_ms(file);
        if (left_ms == 0)
            return false;
        pollfd waits[2] = {{source.fd.get(), POLLIN, 0}, {source.stop ? source.stop->get() : -1, POLLIN, 0}};
        const int ready = poll(waits, 2, left_ms);
        if (waits[1].revents != 0)
            return false;
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// FFmpeg's read callback: some bytes, the end of the stream, or why there are none.
int read_stream(void *opaque, uint8_t *buffer, int size)
{
    auto *file = static_cast<media_file *>(opaque);
    const media_stream_source &source = *file->stream_source;
    for (;;) {
        if (!wait_for_input(file, source))
            return AVERROR_EXIT;
        const ssize_t got = read(source.fd.get(), buffer, static_cast<size_t>(size));
        if (got > 0) {
            file->stream_source->touched = true;
            return static_cast<int>(got);
        }
        if (got == 0) {
            file->stream_source->ended = true;
            return AVERROR_EOF;
        }
        // A descriptor the caller made non-blocking says so when poll was early: wait again.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return AVERROR(errno);
    }
}

} // namespace

const char *media_stream_source_make(media_file *file, int fd, const zv_wake_fd *stop, AVIOContext **io)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return std::strerror(errno);
    if ((flags & O_ACCMODE) == O_WRONLY)
        return "it is not open for reading";
    zv_fd own(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!own)
        return std::strerror(errno);
    auto *source = new (std::nothrow) media_stream_source;
    if (!source)
        return std::strerror(ENOMEM);
    file->stream_source.reset(source);
    source->fd = std::move(own);
    source->stop = stop;
    auto *buffer = static_cast<unsigned char *>(av_malloc(read_block_bytes));
    if (buffer)
        source->io = avio_alloc_context(buffer, read_block_bytes, 0, file, read_stream, nullptr, nullptr);
    if (!source->io) {
        av_free(buffer);
        return std::strerror(ENOMEM);
    }
    source->io->seekable = 0;
    *io = source->io;
    return nullptr;
}

bool media_stream_source_ended_empty(const media_file *file)
{
    return file->stream_source && file->stream_source->ended && !file->stream_source->touched;
}
