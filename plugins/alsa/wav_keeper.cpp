/*
 * Writes the WAV file with positioned writes: a header at offset 0, then frames at the header's
 * size plus `data_bytes`, the count of audio bytes stored so far. Appending opens the file when
 * needed and leaves the header's sizes behind; finishing rewrites them, and more frames may
 * follow. Closing finishes first.
 */
#include "wav_keeper.h"

#include "port/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

int write_at(int fd, const uint8_t *data, size_t bytes, uint64_t offset)
{
    // pwrite may store less than asked, so the loop goes on from where it stopped. A write of 0
    // bytes becomes -EIO, as retrying it could loop for ever.
    while (bytes > 0) {
        const ssize_t written = pwrite(fd, data, bytes, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? -errno : -EIO;
        data += written;
        bytes -= static_cast<size_t>(written);
        offset += static_cast<uint64_t>(written);
    }
    return 0;
}

int write_header(const wav_keeper &keeper)
{
    uint8_t header[wav_header_capacity];
    const size_t header_bytes = wav_header_write(keeper.format, keeper.data_bytes, header);
    return write_at(keeper.fd, header, header_bytes, 0);
}

int start_file(wav_keeper &keeper, const wav_format &format)
{
    // On a change of format this releases the old descriptor before `fd` is overwritten; for a
    // first file it does nothing.
    wav_keeper_close(keeper);
    // Never through a link: the file's folder decides where the audio goes, not whoever could
    // plant a link in it.
    keeper.fd = zv_open_regular(keeper.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (keeper.fd < 0)
        return -errno;
    keeper.format = format;
    keeper.data_bytes = 0;
    return write_header(keeper);
}

} // namespace

int wav_keeper_append(wav_keeper &keeper, const wav_format &format, const uint8_t *frames, size_t bytes)
{
    if (keeper.path.empty() || bytes == 0)
        return 0;
    if (keeper.fd < 0 || !(keeper.format == format)) {
        const int started = start_file(keeper, format);
        if (started < 0)
            return started;
    }
    const uint64_t data_offset = wav_header_bytes(keeper.format);
    // `data_bytes` never passes the maximum, so this cannot wrap. Once the file is full, `kept` is
    // 0 and the append still succeeds.
    const uint64_t room = wav_max_data_bytes(keeper.format) - keeper.data_bytes;
    const uint64_t kept = std::min<uint64_t>(bytes, room);
    const int written = write_at(keeper.fd, frames, kept, data_offset + keeper.data_bytes);
    if (written < 0)
        return written;
    // Counted after the write succeeds, so the next append overwrites what a failed one left.
    keeper.data_bytes += kept;
    return 0;
}

int wav_keeper_finish(wav_keeper &keeper)
{
    if (keeper.fd < 0)
        return 0;
    const int header = write_header(keeper);
    if (header < 0)
        return header;
    // A data chunk of odd size is followed by a pad byte; later frames overwrite it.
    if (keeper.data_bytes & 1) {
        // The pad is not counted in `data_bytes`: after 3 data bytes it lies at data offset 3,
        // where the next append begins.
        const uint8_t pad = 0;
        return write_at(keeper.fd, &pad, 1, wav_header_bytes(keeper.format) + keeper.data_bytes);
    }
    return 0;
}

int wav_keeper_close(wav_keeper &keeper)
{
    if (keeper.fd < 0)
        return 0;
    // The descriptor is closed even when finishing fails, and the finishing error is the one
    // returned.
    const int finished = wav_keeper_finish(keeper);
    const int closed = close(keeper.fd) < 0 ? -errno : 0;
    keeper.fd = -1;
    return finished < 0 ? finished : closed;
}
