#include "engine/frame_arithmetic.h"

int player_sample_bytes(int sample_format)
{
    switch (sample_format) {
    case sample_format_u8: return 1;
    case sample_format_s16: return 2;
    case sample_format_s32: return 4;
    case sample_format_float: return 4;
    default: return 0;
    }
}

PaSampleFormat player_pa_format(int sample_format)
{
    switch (sample_format) {
    case sample_format_u8: return paUInt8;
    case sample_format_s16: return paInt16;
    case sample_format_s32: return paInt32;
    case sample_format_float: return paFloat32;
    default: return 0;
    }
}

int player_frame_bytes(int sample_format, int channels)
{
    return channels > 0 ? player_sample_bytes(sample_format) * channels : 0;
}

int player_position_ms(int64_t bytes, int sample_rate, int frame_bytes)
{
    if (sample_rate <= 0 || frame_bytes <= 0)
        return 0;
    const int64_t quotient = bytes / sample_rate;
    return static_cast<int>(static_cast<double>(quotient) * 1000.0 / frame_bytes);
}

int64_t player_byte_offset(int64_t target_ms, int sample_rate, int frame_bytes)
{
    // In integers: a rate's thousandth in floating point (44.1) is not exact, and a product that
    // falls just short of a whole frame would lose it.
    return target_ms * sample_rate / 1000 * frame_bytes;
}
