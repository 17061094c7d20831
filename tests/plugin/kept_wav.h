// A kept WAV file as the tests see it: every header field read back as it lies in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct kept_wav {
    uint64_t file_bytes = 0;
    uint32_t riff_size = 0;
    uint32_t fmt_size = 0;
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t byte_rate = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
    bool has_fact = false;
    uint32_t fact_frames = 0;
    uint32_t data_size = 0;
    std::vector<uint8_t> data;
};

// Reads a RIFF WAVE file chunk by chunk; false when it is not one or a chunk runs past the end.
bool kept_wav_read(const std::string &path, kept_wav &wav);

std::vector<uint8_t> test_file_bytes(const std::string &path);
