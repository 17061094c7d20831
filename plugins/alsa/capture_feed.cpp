#include "capture_feed.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <numbers>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr double tone_amplitude = 0.5;
constexpr double full_turn = 2.0 * std::numbers::pi;

bool read_whole_file(const std::string &path, std::vector<uint8_t> &contents)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    bool complete = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (complete) {
        contents.resize(static_cast<size_t>(status.st_size));
        size_t filled = 0;
        while (filled < contents.size()) {
            const ssize_t got = read(fd, contents.data() + filled, contents.size() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += static_cast<size_t>(got);
        }
        contents.resize(filled);
    }
    close(fd);
    return complete;
}

// Stream channel `channel` from one source frame: a mono source feeds every channel, a mono
// stream hears the mean of the source's channels, otherwise channels pair up by number and the
// ones the source lacks are silent.
double source_channel_value(const wav_contents &source, const uint8_t *frame, unsigned channel, unsigned stream_channels)
{
    const sample_format format = source.format.format;
    const size_t sample_bytes = sample_format_bytes(format);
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

void fill_from_source(capture_feed &feed, uint8_t *frames, uint64_t count)
{
    const wav_contents &source = feed.source;
    const size_t source_frame_bytes = wav_frame_bytes(source.format);
    const size_t stream_frame_bytes = wav_frame_bytes(feed.stream);
    const size_t stream_sample_bytes = sample_format_bytes(feed.stream.format);
    const bool same_layout = source.format.format == feed.stream.format && source.format.channels == feed.stream.channels;
    while (count > 0) {
        const uint64_t span = std::min(count, source.frames - feed.next_source_frame);
        const uint8_t *from = source.data + feed.next_source_frame * source_frame_bytes;
        if (same_layout) {
            std::memcpy(frames, from, span * stream_frame_bytes);
        } else {
            for (uint64_t i = 0; i < span; ++i) {
                uint8_t *frame = frames + i * stream_frame_bytes;
                for (unsigned c = 0; c < feed.stream.channels; ++c)
                    sample_write(feed.stream.format,
                                 source_channel_value(source, from + i * source_frame_bytes, c, feed.stream.channels),
                                 frame + c * stream_sample_bytes);
            }
        }
        frames += span * stream_frame_bytes;
        count -= span;
        feed.next_source_frame = (feed.next_source_frame + span) % source.frames;
    }
}

void fill_with_tone(capture_feed &feed, uint8_t *frames, uint64_t count)
{
    const size_t sample_bytes = sample_format_bytes(feed.stream.format);
    const size_t frame_bytes = wav_frame_bytes(feed.stream);
    const double step = full_turn * feed.tone_hz / feed.stream.rate;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t *frame = frames + i * frame_bytes;
        sample_write(feed.stream.format, tone_amplitude * std::sin(feed.tone_phase), frame);
        for (unsigned c = 1; c < feed.stream.channels; ++c)
            std::memcpy(frame + c * sample_bytes, frame, sample_bytes);
        feed.tone_phase = std::fmod(feed.tone_phase + step, full_turn);
    }
}

} // namespace

bool capture_feed_load_source(capture_feed &feed, const std::string &path)
{
    try {
        if (read_whole_file(path, feed.source_file) &&
            wav_parse(feed.source_file.data(), feed.source_file.size(), feed.source))
            return true;
    } catch (const std::exception &) {
        // A file too large to hold is as unusable as a missing one.
    }
    feed.source_file = {};
    return false;
}

void capture_feed_restart(capture_feed &feed, const wav_format &stream)
{
    feed.stream = stream;
    feed.tone_phase = 0.0;
    feed.next_source_frame = 0;
}

void capture_feed_fill(capture_feed &feed, uint8_t *frames, uint64_t count)
{
    if (feed.source_file.empty())
        fill_with_tone(feed, frames, count);
    else
        fill_from_source(feed, frames, count);
}
