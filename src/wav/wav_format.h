// The RIFF WAVE layout: the header of a file of PCM or IEEE float samples, and the reading of a
// file's format and where its samples lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// The sample types a header describes: unsigned 8-bit, signed 16-bit and 32-bit integers, 32-bit
// IEEE float, all little-endian.
enum class wav_sample { u8, s16, s32, f32 };

size_t wav_sample_bytes(wav_sample sample);

struct wav_format {
    wav_sample sample;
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

// A file's format and where its data chunk, cut to whole frames, lies in the file.
struct wav_contents {
    wav_format format;
    uint64_t data_offset;
    uint64_t frames;
};

// Reads up to `bytes` at `offset` of the file being parsed into `into`: the bytes read, fewer when
// the file ends first or a read fails.
using wav_read_at = std::function<size_t(void *into, size_t bytes, uint64_t offset)>;

// Parses the header of a file of `file_bytes` bytes that `read_at` reads: PCM of 8, 16 or 32
// bits or 32-bit IEEE float, plain or in the extensible layout. False for anything else, for a
// file that cannot be read, and for one without a single whole frame.
bool wav_parse(uint64_t file_bytes, const wav_read_at &read_at, wav_contents &contents);
