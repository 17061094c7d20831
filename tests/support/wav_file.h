// Minimal WAV files for tests: write a source, read back what a virtual device kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct wav_file {
    uint16_t format_tag = 1; // 1 integer PCM, 3 IEEE float
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits_per_sample = 0;
    std::vector<uint8_t> data; // the data chunk, as stored
};

// Reads a RIFF/WAVE file; throws std::runtime_error when it is not one or its sizes disagree with
// the file.
wav_file read_wav(const std::string &path);
void write_wav(const std::string &path, const wav_file &wav);

// Interleaved signed 16-bit samples, as a data chunk and back.
std::vector<uint8_t> to_bytes(const std::vector<int16_t> &samples);
std::vector<int16_t> to_samples16(const std::vector<uint8_t> &bytes);

// Writes `seconds` of a sine tone, 16-bit mono at `sample_rate`, with the peak `amplitude`.
void write_tone_wav(const std::string &path, double frequency, uint32_t sample_rate, double seconds, int16_t amplitude);
