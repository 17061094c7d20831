#include "sample_sound.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// A rising arpeggio and its resolution, each note with a soft attack and release.
const double tune_hz[] = {523.25, 659.25, 783.99, 1046.5, 783.99, 659.25, 523.25};
constexpr double note_seconds = 0.3;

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

bool write_sample_tune(const std::string &path)
{
    const int note_frames = static_cast<int>(note_seconds * sample_rate_hz);
    std::vector<int16_t> samples;
    for (const double hz : tune_hz) {
        for (int i = 0; i < note_frames; ++i) {
            const double envelope = std::fmin(1.0, std::fmin(i, note_frames - i) / (0.02 * sample_rate_hz));
            samples.push_back(static_cast<int16_t>(12000 * envelope * std::sin(2 * M_PI * hz * i / sample_rate_hz)));
        }
    }

    const auto data_bytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> file;
    for (const char c : std::string("RIFF"))
        file.push_back(static_cast<uint8_t>(c));
    put_u32(file, 36 + data_bytes);
    for (const char c : std::string("WAVEfmt "))
        file.push_back(static_cast<uint8_t>(c));
    put_u32(file, 16);
    put_u16(file, 1); // integer PCM
    put_u16(file, 1); // mono
    put_u32(file, sample_rate_hz);
    put_u32(file, sample_rate_hz * 2);
    put_u16(file, 2);
    put_u16(file, 16);
    for (const char c : std::string("data"))
        file.push_back(static_cast<uint8_t>(c));
    put_u32(file, data_bytes);
    for (const int16_t sample : samples)
        put_u16(file, static_cast<uint16_t>(sample));

    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}
