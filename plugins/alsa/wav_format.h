// The RIFF WAVE layout: the header the device writes for a kept stream, and the reading of a
// source file's format and samples.
#pragma once

#include "sample_format.h"

#include <cstddef>
#include <cstdint>

struct wav_format {
    sample_format format;
    unsigned channels;
    unsigned rate;
};

bool operator==(const wav_format &a, const wav_format &b);

size_t wav_frame_bytes(const wav_format &format);

// Large enough for every header wav_header_write produces.
constexpr size_t wav_header_capacity = 58;

// The size of the header wav_header_write produces for `format`.
size_t wav_header_bytes(const wav_format &format);

// Fills `header` for a file whose data chunk holds `data_bytes` and returns the header's size:
// PCM for the integer formats, IEEE float (with its fact chunk) for f32. The file then holds the
// data and, when `data_bytes` is odd, one pad byte.
size_t wav_header_write(const wav_format &format, uint64_t data_bytes, uint8_t (&header)[wav_header_capacity]);

// The largest data chunk, in whole frames, whose sizes a header can state.
uint64_t wav_max_data_bytes(const wav_format &format);

// A parsed file: its format and its data chunk, cut to whole frames, inside the parsed bytes.
struct wav_contents {
    wav_format format;
    const uint8_t *data;
    uint64_t frames;
};

// Parses the file held in `file`: PCM of 8, 16 or 32 bits or 32-bit IEEE float, plain or in the
// extensible layout. False for anything else, and for a file without a single whole frame.
bool wav_parse(const uint8_t *file, size_t size, wav_contents &contents);
