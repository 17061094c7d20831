// The player's frame arithmetic, for a reader's sample_format_code: the sizes of samples and
// frames, PortAudio's format for a code, and the conversions between bytes played and
// milliseconds.
#pragma once

#include "media/media_file.h"

#include <portaudio.h>

#include <cstdint>

// Bytes of one sample; 0 for a code outside 0 to 3.
int player_sample_bytes(int sample_format);
// PortAudio's format of a code; 0 for a code outside 0 to 3.
PaSampleFormat player_pa_format(int sample_format);
// Bytes of one interleaved frame; 0 when the code or the channel count gives none.
int player_frame_bytes(int sample_format, int channels);
// The position of `bytes` played: bytes / rate in integer division first, then that times 1000 /
// frame_bytes in floating point, truncated. It therefore moves in steps of 1000 / frame_bytes ms.
// 0 when the rate or the frame size is 0.
int player_position_ms(int64_t bytes, int sample_rate, int frame_bytes);
// The byte offset of `target_ms`: the whole frames up to it (target_ms x rate / 1000, in integers,
// truncated) times frame_bytes.
int64_t player_byte_offset(int64_t target_ms, int sample_rate, int frame_bytes);
