/*
 * Synthesises a short tune as sine waves, builds the whole WAV file in memory and writes it in one
 * go. The header holds the data size, so the frame count is settled before any sample is made: 0.3
 * s at 8000 Hz is 2400 frames a note.
 */
#include "sample_sound.h"

#include "wav/wav_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// A rising arpeggio and its resolution, each note with a soft attack and release.
const double tune_hz[] = {523.25, 659.25, 783.99, 1046.5, 783.99, 659.25, 523.25};
constexpr double note_seconds = 0.3;

} // namespace

bool write_sample_tune(const std::string &path)
{
    const int note_frames = static_cast<int>(note_seconds * sample_rate_hz);
    const wav_format format{wav_sample::s16, 1, sample_rate_hz};
    uint8_t header[wav_header_capacity];
    const size_t header_bytes =
        wav_header_write(format, uint64_t{std::size(tune_hz)} * note_frames * wav_frame_bytes(format), header);
    std::vector<uint8_t> file(header, header + header_bytes);
    for (const double hz : tune_hz) {
        for (int i = 0; i < note_frames; ++i) {
            // Ramps over 0.02 s, 160 frames, at both ends: frame 80 has gain 0.5. Starting from 0
            // avoids a click between notes.
            const double envelope = std::fmin(1.0, std::fmin(i, note_frames - i) / (0.02 * sample_rate_hz));
            const auto sample = static_cast<uint16_t>(
                static_cast<int16_t>(12000 * envelope * std::sin(2 * M_PI * hz * i / sample_rate_hz)));
            // Little-endian, as WAV files are.
            file.push_back(static_cast<uint8_t>(sample));
            file.push_back(static_cast<uint8_t>(sample >> 8));
        }
    }

    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose comes first so the file is closed even after a short write, and its result catches
    // buffered data that failed to reach the file.
    return std::fclose(out) == 0 && written;
}
