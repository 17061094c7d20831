// The player's frame arithmetic: sample sizes per format code, the position with its integer
// division first, and the byte offset a seek sets.
#include "engine/frame_arithmetic.h"

#include <gtest/gtest.h>

TEST(PlayerFrameArithmetic, FormatCodesGiveTheirSampleSizeAndPortAudioFormat)
{
    struct format_case {
        int code;
        int sample_bytes;
        PaSampleFormat pa_format;
    };
    const format_case cases[] = {
        {sample_format_u8, 1, paUInt8},    {sample_format_s16, 2, paInt16}, {sample_format_s32, 4, paInt32},
        {sample_format_float, 4, paFloat32}, {-1, 0, 0},                    {4, 0, 0},
    };
    for (const format_case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(player_sample_bytes(c.code), c.sample_bytes);
        EXPECT_EQ(player_pa_format(c.code), c.pa_format);
        EXPECT_EQ(player_frame_bytes(c.code, 2), 2 * c.sample_bytes);
        EXPECT_EQ(player_frame_bytes(c.code, 0), 0) << "no channels, no frame";
    }
}

TEST(PlayerFrameArithmetic, PositionDividesByTheRateFirst)
{
    struct position_case {
        int64_t bytes;
        int sample_rate;
        int frame_bytes;
        int position_ms;
    };
    const position_case cases[] = {
        // 16-bit stereo at 44100 Hz moves in 250 ms steps: 1.2 s reads 1000, 1.25 s reads 1250.
        {211680, 44100, 4, 1000},
        {220500, 44100, 4, 1250},
        {882000, 44100, 4, 5000},
        // 16-bit mono moves in 500 ms steps, 8-bit mono in whole seconds.
        {8000 * 2 * 3 / 4, 8000, 2, 500},
        {10400, 8000, 1, 1000},
        // Past 32 bits of bytes (over 3 h 22 min of 16-bit stereo at 44100 Hz).
        {int64_t{44100} * 4 * 13000, 44100, 4, 13000000},
        // A rate or frame size of 0 gives 0 instead of dividing by zero.
        {882000, 0, 4, 0},
        {882000, 44100, 0, 0},
    };
    for (const position_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes at " << c.sample_rate << " Hz, frame " << c.frame_bytes);
        EXPECT_EQ(player_position_ms(c.bytes, c.sample_rate, c.frame_bytes), c.position_ms);
    }
}

TEST(PlayerFrameArithmetic, SeekOffsetLandsOnAFrameBoundary)
{
    struct offset_case {
        int target_ms;
        int sample_rate;
        int frame_bytes;
        int64_t offset;
    };
    const offset_case cases[] = {
        {5000, 44100, 4, 882000},
        // 1 ms of 44100 Hz is 44.1 frames: 176.4 bytes, lowered to the frame at 176.
        {1, 44100, 4, 176},
        {3333, 22050, 4, 293968},
        {1, 8000, 1, 8},
        {0, 44100, 4, 0},
        {5000, 44100, 0, 0},
    };
    for (const offset_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.target_ms << " ms at " << c.sample_rate << " Hz, frame " << c.frame_bytes);
        const int64_t offset = player_byte_offset(c.target_ms, c.sample_rate, c.frame_bytes);
        EXPECT_EQ(offset, c.offset);
        if (c.frame_bytes > 0) {
            EXPECT_EQ(offset % c.frame_bytes, 0);
        }
    }
}
