// Sound files for the player's tests: PCM WAV sources whose every stretch is distinct, so that a
// kept copy that skipped, repeated or padded anything cannot match them, and compressed files
// made from them with the library's own writer.
#pragma once

#include "support/wav_file.h"

#include <cstdint>
#include <string>
#include <vector>

// Signed 16-bit interleaved noise: `frames` frames of `channels` channels from a fixed generator.
std::vector<int16_t> noise_samples(int frames, int channels, uint32_t seed = 1);

// A PCM WAV source of `seconds` of noise, 16-bit signed or (`bits` 8) 8-bit unsigned.
wav_file noise_wav(double seconds, int sample_rate, int channels, int bits = 16);

// Writes `seconds` of noise through the library's writer into `path`, whose extension chooses
// the format. Throws std::runtime_error when the writer fails.
void write_encoded_noise(const std::string &path, double seconds, int sample_rate, int channels);

// The bytes of `wav`'s data from `second` on.
std::vector<uint8_t> data_from(const wav_file &wav, double second);
