// Pacing: a blocking write or read takes the time its audio lasts at the device's speed, as
// measured on the clock, and an unpaced device moves audio as fast as it is written or read.
#include "virtual_device_fixture.h"

#include <thread>

namespace {

constexpr double rate = 16000;
constexpr size_t frame_bytes = 2; // S16 mono

struct pacing_case {
    const char *what;
    bool input;
    const char *speed_text;
    double speed;
    double audio_seconds;
    double starved_seconds; // playback: the device runs dry this long before the timed write
};

std::ostream &operator<<(std::ostream &out, const pacing_case &c)
{
    return out << c.what;
}

// The time a blocking transfer of `audio` should take: what the buffer takes in at once is not
// waited for. PortAudio reports as latency the buffer less one period, and a buffer holds at
// least two periods, so the buffer holds at most twice the latency. An unpaced device should
// take hardly any time at all.
struct time_bounds {
    double low;
    double high;
};

time_bounds expected_seconds(const pacing_case &c, double latency_seconds)
{
    if (c.speed == 0.0)
        return {0.0, 0.25};
    const double paced = (c.audio_seconds - 2 * latency_seconds) / c.speed;
    return {paced - 0.02, c.audio_seconds / c.speed + 0.5};
}

class Pacing : public virtual_device_test, public testing::WithParamInterface<pacing_case> {};

} // namespace

TEST_P(Pacing, TransferTakesTheTimeOfItsAudioAtTheDevicesSpeed)
{
    const pacing_case &c = GetParam();
    const std::string name = c.input ? "phoneaud_wave_in_0" : "phoneaud_wave_out_0";
    ASSERT_TRUE(start_engine(c.input ? capture_pcm(name, 1, c.speed_text, "", 440)
                                     : playback_pcm(name, 1, c.speed_text, dir.file("kept.wav"))));
    PaStream *stream = open_stream(c.input, name, test_s16, 1, rate);
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> audio(static_cast<size_t>(c.audio_seconds * rate) * frame_bytes);
    const unsigned long frames = audio.size() / frame_bytes;
    const PaStreamInfo *info = Pa_GetStreamInfo(stream);
    ASSERT_NE(info, nullptr);

    ASSERT_EQ(Pa_StartStream(stream), paNoError);
    double elapsed = 0;
    if (c.input) {
        const double start = monotonic_seconds();
        ASSERT_EQ(Pa_ReadStream(stream, audio.data(), frames), paNoError);
        elapsed = monotonic_seconds() - start;
    } else {
        if (c.starved_seconds > 0) {
            // More than a buffer, so that the device runs, then nothing for longer than it holds.
            ASSERT_EQ(Pa_WriteStream(stream, audio.data(), frames / 2), paNoError);
            std::this_thread::sleep_for(std::chrono::duration<double>(c.starved_seconds));
        }
        const double start = monotonic_seconds();
        ASSERT_EQ(Pa_WriteStream(stream, audio.data(), frames), paNoError);
        elapsed = monotonic_seconds() - start;
    }
    const time_bounds bounds = expected_seconds(c, c.input ? 0.0 : info->outputLatency);
    EXPECT_GE(elapsed, bounds.low) << "latency " << info->outputLatency << " s";
    EXPECT_LE(elapsed, bounds.high) << "latency " << info->outputLatency << " s";
    ASSERT_EQ(Pa_CloseStream(stream), paNoError);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, Pacing,
    testing::Values(pacing_case{"playback in real time", false, "1", 1.0, 1.0, 0.0},
                    pacing_case{"playback four times as fast", false, "4", 4.0, 2.0, 0.0},
                    pacing_case{"playback at a fractional speed", false, "2.5", 2.5, 1.5, 0.0},
                    pacing_case{"playback after the device ran dry", false, "1", 1.0, 1.0, 1.0},
                    pacing_case{"playback unpaced", false, "0", 0.0, 2.0, 0.0},
                    pacing_case{"capture in real time", true, "1", 1.0, 1.0, 0.0},
                    pacing_case{"capture four times as fast", true, "4", 4.0, 2.0, 0.0},
                    pacing_case{"capture unpaced", true, "0", 0.0, 2.0, 0.0}),
    [](const testing::TestParamInfo<pacing_case> &info) {
        std::string name = info.param.what;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });
