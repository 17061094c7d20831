/*
 * Decodes finished recordings so that tests can measure their sound, and prepares the inputs such
 * tests use. A recording goes through the media reader block by block into one interleaved list of
 * samples, scaled to about -1 to 1 whatever the format, and the tone measurement then works on one
 * channel of that list. The check for a silent MP3 reads the raw bytes instead and needs no
 * decoding. A recording that cannot be decoded ends in an exception, while the MP3 check answers
 * false for whatever it cannot make out.
 */
#include "recorder/recording_check.h"

#include "media/media_file.h"
#include "sound/virtual/virtual_builtin_description.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace {

using json = nlohmann::json;

// Counts from 0, so this is the second entry of the description's wave_in list.
constexpr uint32_t handset_wave_in = 1;

template <typename Sample> void append_samples(std::vector<double> &out, const uint8_t *data, int length, double scale,
                                               double offset)
{
    // Takes whole samples only: 5 bytes of 16-bit sound give two samples and the last byte is left
    // out.
    for (int at = 0; at + static_cast<int>(sizeof(Sample)) <= length; at += sizeof(Sample)) {
        Sample sample;
        // Copied rather than read through a cast pointer, as the block need not be aligned for the
        // sample type.
        std::memcpy(&sample, data + at, sizeof sample);
        // Unsigned 8-bit sound has its silence at 128, hence the offset: 192 becomes (192 - 128) /
        // 128 = 0.5. The signed formats pass an offset of 0.
        out.push_back((static_cast<double>(sample) - offset) / scale);
    }
}

void append_decoded(decoded_recording &recording, int sample_format, const uint8_t *data, int length)
{
    switch (sample_format) {
    case sample_format_u8:
        append_samples<uint8_t>(recording.samples, data, length, 128.0, 128.0);
        break;
    case sample_format_s16:
        append_samples<int16_t>(recording.samples, data, length, 32768.0, 0.0);
        // 16-bit samples are kept a second time as integers, so they can be compared exactly.
        for (int at = 0; at + 1 < length; at += 2) {
            int16_t sample;
            std::memcpy(&sample, data + at, sizeof sample);
            recording.samples16.push_back(sample);
        }
        break;
    case sample_format_s32:
        append_samples<int32_t>(recording.samples, data, length, 2147483648.0, 0.0);
        break;
    case sample_format_float:
        append_samples<float>(recording.samples, data, length, 1.0, 0.0);
        break;
    default:
        throw std::runtime_error("the reader reports an unknown sample format");
    }
}

uint32_t big_endian_32(const uint8_t *bytes)
{
    // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit. The bytes 0, 0, 1, 2 give 258.
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

} // namespace

// True only when the first frame carries a tag that states a count of 0. A missing file, no frame
// or a tag without a count gives false, so false does not prove that there is sound.
bool mp3_holds_no_sound(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Stays 0 without an ID3v2 tag. With size bytes 0, 0, 2, 1 the tag holds 2 * 128 + 1 = 257
    // bytes, so the first frame starts at 10 + 257 = 267.
    size_t frame = 0;
    // An ID3v2 tag: its ten-byte header, then a size in four bytes of seven bits each.
    if (bytes.size() >= 10 && std::memcmp(bytes.data(), "ID3", 3) == 0)
        frame = 10 + (size_t{bytes[6]} << 21 | size_t{bytes[7]} << 14 | size_t{bytes[8]} << 7 | bytes[9]);
    // An MPEG frame starts with eleven set bits: one full byte and the top three of the next.
    if (frame + 4 > bytes.size() || bytes[frame] != 0xff || (bytes[frame + 1] & 0xe0) != 0xe0)
        return false;
    // The tag follows the frame header and side information (9 to 32 bytes); when its flags have
    // bit 0, the number of audio frames comes next.
    for (size_t tag = frame + 4; tag < frame + 48 && tag + 12 <= bytes.size(); ++tag)
        if (std::memcmp(&bytes[tag], "Info", 4) == 0 || std::memcmp(&bytes[tag], "Xing", 4) == 0)
            return (big_endian_32(&bytes[tag + 4]) & 1) && big_endian_32(&bytes[tag + 8]) == 0;
    return false;
}

decoded_recording decode_recording(const std::string &path)
{
    // Owns the reader from here on, so it is also destroyed when one of the checks below throws.
    const std::unique_ptr<media_file, void (*)(media_file *)> file(media_file_create(), media_file_destroy);
    if (!file || media_file_open(file.get(), path.c_str(), media_file_read) != 1)
        throw std::runtime_error("the reader cannot open " + path);
    int bit_rate = 0, duration_ms = 0, sample_format = 0;
    decoded_recording recording;
    if (media_file_stream_info(file.get(), &bit_rate, &recording.sample_rate, &recording.channels, &duration_ms,
                               &sample_format) != 1)
        throw std::runtime_error("the reader gives no stream information for " + path);
    uint8_t *data = nullptr;
    int length = 0;
    // Each block is copied into the recording before the next call asks for another. Any result
    // but 1 ends the loop, and what was decoded until then is returned.
    while (media_file_decode_next(file.get(), &data, &length) == 1)
        append_decoded(recording, sample_format, data, length);
    return recording;
}

// Counts rising zero crossings and divides the whole periods between the first and the last by the
// time they span. Fewer than two crossings give 0.
double tone_frequency(const decoded_recording &recording, int channel, size_t skip_frames)
{
    // Crossing instants are interpolated between the two samples around them.
    double first = -1.0, last = -1.0;
    size_t crossings = 0;
    // Starts one frame later because each step looks back at the frame before, which must not be a
    // skipped one.
    for (size_t frame = skip_frames + 1; frame < recording.frames(); ++frame) {
        const double before = recording.samples[(frame - 1) * recording.channels + channel];
        const double now = recording.samples[frame * recording.channels + channel];
        // A sample of exactly 0 counts once, as the end of a rise and not as the start of the
        // next. It also keeps before - now below 0, so the division is defined.
        if (before < 0.0 && now >= 0.0) {
            // With -0.25 before and 0.75 now, the crossing lies 0.25 of a frame after the earlier
            // sample.
            const double instant = static_cast<double>(frame - 1) + before / (before - now);
            if (crossings++ == 0)
                first = instant;
            last = instant;
        }
    }
    if (crossings < 2)
        return 0.0;
    // Crossings enclose one period fewer than their number: 11 of them over 480 frames at 48000 Hz
    // give 10 * 48000 / 480 = 1000 Hz.
    return static_cast<double>(crossings - 1) * recording.sample_rate / (last - first);
}

std::vector<int16_t> numbered_samples(size_t frames, int channels)
{
    // 131 is odd, so frame numbers below 65536 give distinct values on every channel.
    std::vector<int16_t> samples(frames * channels);
    // Values wrap at 65536 and are then read as signed: frame 2 on channel 1 gives 262 + 20011 =
    // 20273, frame 300 on channel 0 gives 39300, stored as -26236.
    for (size_t frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            samples[frame * channels + channel] =
                static_cast<int16_t>(static_cast<uint16_t>(frame * 131 + channel * 20011));
    return samples;
}

std::string description_with_handset_source(const std::string &source)
{
    json description = json::parse(virtual_builtin_description_json());
    json &microphone = description["wave_in"][handset_wave_in];
    // The tone is taken out so that the source is the only input named for this device. The
    // reference edits the description in place.
    microphone.erase("tone");
    microphone["source"] = source;
    return description.dump(2);
}

std::string description_without_input()
{
    json description = json::parse(virtual_builtin_description_json());
    // Inputs are named in three places: the device list, the preferred devices and each mixer. All
    // three go, so that nothing refers to a device no longer listed.
    description.erase("wave_in");
    description["preferred"].erase("wave_in");
    for (json &mixer : description["mixers"])
        mixer.erase("wave_in");
    return description.dump(2);
}
