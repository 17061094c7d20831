// The RIFF WAVE layout: the header the device writes for a kept stream, and the reading of a
// source file's format and where its samples lie.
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

// A source file's format and where its data chunk, cut to whole frames, lies in the file.
struct wav_contents {
    wav_format format;
    uint64_t data_offset;
    uint64_t frames;
};

// Parses the header of the WAV file open as `fd` (read with pread, the file offset is left as
// it is): PCM of 8, 16 or 32 bits or 32-bit IEEE float, plain or in the extensible layout. False
// for anything else, for a file that cannot be read, and for one without a single whole frame.
bool wav_parse(int fd, wav_contents &contents);
