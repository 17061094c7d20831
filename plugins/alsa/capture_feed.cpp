#include "capture_feed.h"

#include "port/regular_file.h"
#include "sample_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr double tone_amplitude = 0.5;
constexpr double full_turn = 2.0 * std::numbers::pi;
// Source frames converted per read; a source of the stream's own layout is read straight into
// the stream's buffer instead.
constexpr size_t staging_bytes = 16 * 1024;
// The room for the tone's periods; a tone whose periods take more is stepped instead.
constexpr size_t tone_table_limit_bytes = 256 * 1024;

// Stream channel `channel` from one source frame: a mono source feeds every channel, a mono
// stream hears the mean of the source's channels, otherwise channels pair up by number and the
// ones the source lacks are silent.
double source_channel_value(const wav_contents &source, const uint8_t *frame, unsigned channel, unsigned stream_channels)
{
    const wav_sample format = source.format.sample;
    const size_t sample_bytes = wav_sample_bytes(format);
    const unsigned source_channels = source.format.channels;
    if (source_channels == 1)
        return sample_read(format, frame);
    if (stream_channels == 1) {
        double sum = 0.0;
        for (unsigned c = 0; c < source_channels; ++c)
            sum += sample_read(format, frame + c * sample_bytes);
        return sum / source_channels;
    }
    return channel < source_channels ? sample_read(format, frame + channel * sample_bytes) : 0.0;
}

// Reads up to `frames` source frames from the current one on, which lie before the source's
// end: the whole frames read, fewer when the file has been cut short since it was opened.
uint64_t read_source_frames(const capture_feed &feed, uint8_t *into, uint64_t frames)
{
    const size_t frame_bytes = wav_frame_bytes(feed.source.format);
    return zv_read_at(feed.source_fd, into, frames * frame_bytes,
                      feed.source.data_offset + feed.next_source_frame * frame_bytes) /
           frame_bytes;
}

void convert_source_frames(const capture_feed &feed, const uint8_t *from, uint8_t *frames, uint64_t count)
{
    const size_t source_frame_bytes = wav_frame_bytes(feed.source.format);
    const size_t stream_frame_bytes = wav_frame_bytes(feed.stream);
    const size_t stream_sample_bytes = wav_sample_bytes(feed.stream.sample);
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t *frame = frames + i * stream_frame_bytes;
        for (unsigned c = 0; c < feed.stream.channels; ++c)
            sample_write(feed.stream.sample,
                         source_channel_value(feed.source, from + i * source_frame_bytes, c, feed.stream.channels),
                         frame + c * stream_sample_bytes);
    }
}

// Fills from the source; the number of frames filled, fewer than `count` when it can no longer be read.
uint64_t fill_from_source(capture_feed &feed, uint8_t *frames, uint64_t count)
{
    const wav_contents &source = feed.source;
    const size_t stream_frame_bytes = wav_frame_bytes(feed.stream);
    const bool same_layout = source.format.sample == feed.stream.sample && source.format.channels == feed.stream.channels;
    const uint64_t staging_frames = feed.staging.size() / wav_frame_bytes(source.format);
    uint64_t filled = 0;
    while (filled < count) {
        uint64_t span = std::min(count - filled, source.frames - feed.next_source_frame);
        uint8_t *into = frames + filled * stream_frame_bytes;
        uint64_t read;
        if (same_layout) {
            read = read_source_frames(feed, into, span);
        } else {
            span = std::min(span, staging_frames);
            read = read_source_frames(feed, feed.staging.data(), span);
            convert_source_frames(feed, feed.staging.data(), into, read);
        }
        filled += read;
        feed.next_source_frame = (feed.next_source_frame + read) % source.frames;
        if (read < span)
            break;
    }
    return filled;
}

void write_tone_frame(const capture_feed &feed, double value, uint8_t *frame)
{
    const size_t sample_bytes = wav_sample_bytes(feed.stream.sample);
    sample_write(feed.stream.sample, tone_amplitude * value, frame);
    for (unsigned channel = 1; channel < feed.stream.channels; ++channel)
        std::memcpy(frame + channel * sample_bytes, frame, sample_bytes);
}

// A tone of f Hz (a whole number) at r frames a second repeats after r / gcd(r, f) frames. Each
// frame's phase is computed from whole numbers, so the table holds the exact sine.
void make_tone_table(capture_feed &feed)
{
    feed.tone_table = {};
    feed.tone_table_frames = 0;
    feed.tone_table_format = feed.stream;
    double whole_hz = 0.0;
    if (std::modf(feed.tone_hz, &whole_hz) != 0.0 || whole_hz > 1e9)
        return;
    const uint64_t hz = static_cast<uint64_t>(whole_hz), rate = feed.stream.rate;
    const uint64_t period = rate / std::gcd(rate, hz);
    const size_t frame_bytes = wav_frame_bytes(feed.stream);
    if (period * frame_bytes > tone_table_limit_bytes)
        return;
    try {
        feed.tone_table.resize(period * frame_bytes);
    } catch (const std::exception &) {
        feed.tone_table = {};
        return; // the stepped tone needs no room
    }
    for (uint64_t frame = 0; frame < period; ++frame)
        write_tone_frame(feed, std::sin(full_turn * static_cast<double>(frame * hz % rate) / static_cast<double>(rate)),
                         feed.tone_table.data() + frame * frame_bytes);
    feed.tone_table_frames = period;
}

void fill_from_tone_table(capture_feed &feed, uint8_t *frames, uint64_t count)
{
    const size_t frame_bytes = wav_frame_bytes(feed.stream);
    while (count > 0) {
        const uint64_t span = std::min(count, feed.tone_table_frames - feed.next_tone_frame);
        std::memcpy(frames, feed.tone_table.data() + feed.next_tone_frame * frame_bytes, span * frame_bytes);
        frames += span * frame_bytes;
        count -= span;
        feed.next_tone_frame = (feed.next_tone_frame + span) % feed.tone_table_frames;
    }
}

void fill_with_stepped_tone(capture_feed &feed, uint8_t *frames, uint64_t count)
{
    const size_t frame_bytes = wav_frame_bytes(feed.stream);
    double c = feed.tone_cos, s = feed.tone_sin;
    for (uint64_t i = 0; i < count; ++i) {
        write_tone_frame(feed, s, frames + i * frame_bytes);
        const double turned_c = c * feed.step_cos - s * feed.step_sin;
        s = s * feed.step_cos + c * feed.step_sin;
        c = turned_c;
    }
    // Each turn rounds; bringing the point back to the circle once a block keeps the amplitude.
    const double radius = std::hypot(c, s);
    feed.tone_cos = c / radius;
    feed.tone_sin = s / radius;
}

void fill_with_tone(capture_feed &feed, uint8_t *frames, uint64_t count)
{
    if (feed.tone_table_frames > 0)
        fill_from_tone_table(feed, frames, count);
    else
        fill_with_stepped_tone(feed, frames, count);
}

// Reads the header of the source open as `fd` with pread, leaving the file offset as it is.
bool parse_source(int fd, wav_contents &contents)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size < 0)
        return false;
    return wav_parse(static_cast<uint64_t>(info.st_size),
                     [fd](void *into, size_t bytes, uint64_t offset) { return zv_read_at(fd, into, bytes, offset); },
                     contents);
}

} // namespace

bool capture_feed_load_source(capture_feed &feed, const std::string &path)
{
    capture_feed_close(feed);
    const int fd = zv_open_regular(path.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    try {
        if (parse_source(fd, feed.source)) {
            const size_t frame_bytes = wav_frame_bytes(feed.source.format);
            feed.staging.assign(std::max(staging_bytes / frame_bytes, size_t{1}) * frame_bytes, 0);
            feed.source_fd = fd;
            return true;
        }
    } catch (const std::exception &) {
        // Without memory for its staging, the source is as unusable as a missing one.
    }
    close(fd);
    return false;
}

void capture_feed_restart(capture_feed &feed, const wav_format &stream)
{
    feed.stream = stream;
    feed.next_source_frame = 0;
    const double step = full_turn * feed.tone_hz / stream.rate;
    feed.step_cos = std::cos(step);
    feed.step_sin = std::sin(step);
    feed.tone_cos = 1.0;
    feed.tone_sin = 0.0;
    feed.next_tone_frame = 0;
    if (!(feed.tone_table_format == stream))
        make_tone_table(feed);
}

void capture_feed_fill(capture_feed &feed, uint8_t *frames, uint64_t count)
{
    uint64_t filled = 0;
    if (feed.source_fd >= 0) {
        filled = fill_from_source(feed, frames, count);
        if (filled < count)
            capture_feed_close(feed);
    }
    if (filled < count)
        fill_with_tone(feed, frames + filled * wav_frame_bytes(feed.stream), count - filled);
}

void capture_feed_close(capture_feed &feed)
{
    if (feed.source_fd >= 0)
        close(feed.source_fd);
    feed.source_fd = -1;
    feed.staging = {};
}
