/*
 * Converts between WAV files on disk and wav_file values in memory, building and reading the
 * little-endian header fields byte by byte. Reading loads the whole file, checks the RIFF header,
 * then walks the chunks and keeps only the format fields and the sample data. Writing lays out a
 * fixed 44-byte header followed by the data. The tone writer goes through the same path: samples
 * to bytes, then write_wav.
 */
#include "support/wav_file.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace {

// The top byte is cast before its shift because it would otherwise promote to int, where 0x80 or
// more shifted by 24 reaches the sign bit.
uint32_t read_u32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t read_u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void put_u32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

} // namespace

wav_file read_wav(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // The length test comes first: it keeps both comparisons inside the buffer and the subtraction
    // of 8 below from wrapping.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(path + " is not a WAV file");
    // The RIFF size leaves out its own 8-byte header, so a 144-byte file must say 136.
    if (read_u32(bytes.data() + 4) != bytes.size() - 8)
        throw std::runtime_error(path + ": the RIFF size does not match the file");

    wav_file wav;
    bool have_format = false, have_data = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = read_u32(bytes.data() + at + 4);
        const uint8_t *body = bytes.data() + at + 8;
        if (at + 8 + size > bytes.size())
            throw std::runtime_error(path + ": a chunk runs past the end");
        // The fields read end at byte 16 of the body. A shorter fmt chunk is skipped like an
        // unknown one, and the read then fails for want of a format.
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            wav.format_tag = read_u16(body);
            wav.channels = read_u16(body + 2);
            wav.sample_rate = read_u32(body + 4);
            wav.bits_per_sample = read_u16(body + 14);
            have_format = true;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            wav.data.assign(body, body + size);
            have_data = true;
        }
        // Chunks start at even offsets: a body of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    if (!have_format || !have_data)
        throw std::runtime_error(path + ": no fmt or data chunk");
    return wav;
}

void write_wav(const std::string &path, const wav_file &wav)
{
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // 36 is 4 for WAVE, 24 for the fmt chunk with its header and 8 for the data chunk's header.
    put_u32(out, static_cast<uint32_t>(36 + wav.data.size()));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_u32(out, 16);
    put_u16(out, wav.format_tag);
    put_u16(out, wav.channels);
    put_u32(out, wav.sample_rate);
    // Bytes per frame over all channels: 2 channels of 16 bits give 4.
    const uint16_t block_align = static_cast<uint16_t>(wav.channels * wav.bits_per_sample / 8);
    put_u32(out, wav.sample_rate * block_align);
    put_u16(out, block_align);
    put_u16(out, wav.bits_per_sample);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_u32(out, static_cast<uint32_t>(wav.data.size()));
    out.insert(out.end(), wav.data.begin(), wav.data.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size()));
}

std::vector<uint8_t> to_bytes(const std::vector<int16_t> &samples)
{
    std::vector<uint8_t> bytes(samples.size() * 2);
    if (!bytes.empty())
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::vector<int16_t> to_samples16(const std::vector<uint8_t> &bytes)
{
    // The division drops an odd last byte: 5 bytes give 2 samples.
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

void write_tone_wav(const std::string &path, double frequency, uint32_t sample_rate, double seconds, int16_t amplitude)
{
    // A fraction of a sample is cut off; 8000 Hz for 0.5 seconds gives 4000.
    std::vector<int16_t> samples(static_cast<size_t>(sample_rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / sample_rate));
    wav_file wav;
    wav.channels = 1;
    wav.sample_rate = sample_rate;
    wav.bits_per_sample = 16;
    wav.data = to_bytes(samples);
    write_wav(path, wav);
}
