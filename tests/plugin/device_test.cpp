// The virtual PCMs as PortAudio and alsa-lib see them: listed with their direction and channel
// count, refusing what they do not serve, refusing bad definitions with an error code, and never
// printing anything.
#include "virtual_device_fixture.h"

#include "sound/virtual/virtual_plugin_path.h"
#include "support/redirected_descriptor.h"

#include <alsa/asoundlib.h>

#include <cstdio>
#include <unistd.h>

namespace {

class Device : public virtual_device_test {};

// Returns -1 when the file cannot be opened, so an expected size of 0 holds only for a file that
// exists and is empty, not for one that was never created.
long file_size(const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return -1;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
}

} // namespace

TEST_F(Device, IsListedWithItsDirectionsAndChannelCount)
{
    // The third PCM names no stream, so it has to be listed for both directions, with its 6
    // channels in each; the other two must show 0 channels in the direction they do not serve.
    ASSERT_TRUE(start_engine(playback_pcm("phoneaud_wave_out_0", 2, "1", dir.file("out.wav")) +
                             capture_pcm("phoneaud_wave_in_0", 1, "1", "", 440) +
                             "pcm.!phoneaud_both { type phoneaud_virtual channels 6 }\n"));
    const struct {
        const char *name;
        int input_channels;
        int output_channels;
    } cases[] = {{"phoneaud_wave_out_0", 0, 2}, {"phoneaud_wave_in_0", 1, 0}, {"phoneaud_both", 6, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PaDeviceIndex index = device(c.name);
        // Must stop the test here, because Pa_GetDeviceInfo returns null for paNoDevice and the
        // next lines read through its result.
        ASSERT_NE(index, paNoDevice);
        EXPECT_EQ(Pa_GetDeviceInfo(index)->maxInputChannels, c.input_channels);
        EXPECT_EQ(Pa_GetDeviceInfo(index)->maxOutputChannels, c.output_channels);
    }
}

TEST_F(Device, ServesRatesFrom8000To192000)
{
    ASSERT_TRUE(start_engine(playback_pcm("phoneaud_wave_out_0", 2, "1", dir.file("out.wav"))));
    const PaDeviceIndex index = device("phoneaud_wave_out_0");
    ASSERT_NE(index, paNoDevice);
    // Channel counts above the device's are refused by PortAudio from the listed count.
    const struct {
        // Both ends of the range, 8000 and 192000, are tried as accepted rates, with 4000 and
        // 250000 as the refused ones outside it.
        int channels;
        double rate;
        PaError expected;
    } cases[] = {
        {1, 8000, paFormatIsSupported},  {2, 192000, paFormatIsSupported}, {2, 11025, paFormatIsSupported},
        {1, 4000, paInvalidSampleRate},  {2, 250000, paInvalidSampleRate},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
        const PaStreamParameters parameters{index, c.channels, paInt16, 0.2, nullptr};
        EXPECT_EQ(Pa_IsFormatSupported(nullptr, &parameters, c.rate), c.expected);
    }
}

TEST_F(Device, DefinitionIsCheckedWhenThePcmOpens)
{
    const struct {
        // Pasted into the PCM's definition after its type. A valid stream opened in the other
        // direction expects -ENODEV, while a malformed value or an unknown key expects -EINVAL.
        // Speeds are tried both as strings and as bare numbers.
        const char *keys;
        snd_pcm_stream_t stream;
        int expected;
    } cases[] = {
        {"stream \"playback\" channels 2 speed \"1\"", SND_PCM_STREAM_PLAYBACK, 0},
        {"speed 2 tone 440.5", SND_PCM_STREAM_CAPTURE, 0},
        {"speed 0.5", SND_PCM_STREAM_PLAYBACK, 0},
        {"stream \"playback\"", SND_PCM_STREAM_CAPTURE, -ENODEV},
        {"stream \"capture\"", SND_PCM_STREAM_PLAYBACK, -ENODEV},
        {"stream \"sideways\"", SND_PCM_STREAM_PLAYBACK, -EINVAL},
        {"channels 0", SND_PCM_STREAM_PLAYBACK, -EINVAL},
        {"channels 256", SND_PCM_STREAM_PLAYBACK, -EINVAL},
        {"channels 1.5", SND_PCM_STREAM_PLAYBACK, -EINVAL},
        {"speed \"fast\"", SND_PCM_STREAM_PLAYBACK, -EINVAL},
        {"speed \"1x\"", SND_PCM_STREAM_PLAYBACK, -EINVAL},
        {"speed \"-1\"", SND_PCM_STREAM_PLAYBACK, -EINVAL},
        {"tone 0", SND_PCM_STREAM_CAPTURE, -EINVAL},
        {"record 5", SND_PCM_STREAM_PLAYBACK, -EINVAL},
        {"colour \"blue\"", SND_PCM_STREAM_PLAYBACK, -EINVAL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        // The exclamation mark makes alsa-lib replace the earlier definition instead of merging
        // into it; otherwise the first case's "channels 2" would still be there when a later case
        // is opened.
        ASSERT_TRUE(define_pcms(std::string("pcm.!phoneaud_checked { type phoneaud_virtual ") + c.keys + " }\n"));
        snd_pcm_t *pcm = nullptr;
        EXPECT_EQ(engine_alsa_pcm_open(&pcm, "phoneaud_checked", c.stream, 0), c.expected);
        // Stays null when the open is refused, so only the cases that opened have something to
        // close.
        if (pcm)
            snd_pcm_close(pcm);
    }
}

TEST_F(Device, NothingReachesStandardOutputOrError)
{
    const std::string out = dir.file("stdout"), err = dir.file("stderr");
    // Both start at the value that fails the test, so they pass only if the rounds below set them.
    // Results are kept in variables because a failing expectation prints, and inside the block
    // that text would land in the captured output.
    bool started = false, bad_device_listed = true;
    PaError played = paNoError;
    {
        redirected_descriptor quiet_out(STDOUT_FILENO, out), quiet_err(STDERR_FILENO, err);
        // Two engine starts on a machine without a sound card, with a PCM whose definition is bad
        // and a stream that plays, as the library runs them.
        for (int round = 0; round < 2; ++round) {
            // Speed "0" leaves the device unpaced, so the write below does not wait on the clock.
            engine_alsa_config_set("pcm_type.phoneaud_virtual { lib \"" + virtual_plugin_path() + "\" }\n" +
                            playback_pcm("phoneaud_wave_out_0", 2, "0", dir.file("out.wav")) +
                            "pcm.!phoneaud_bad { type phoneaud_virtual channels 0 }\n");
            started = Pa_Initialize() == paNoError;
            bad_device_listed = device("phoneaud_bad") != paNoDevice;
            // If the PCM is not listed, this holds paNoDevice and the open fails, which the check
            // on played reports.
            const PaStreamParameters parameters{device("phoneaud_wave_out_0"), 2, paInt16, 0.2, nullptr};
            PaStream *stream = nullptr;
            // With no callback the stream uses blocking transfers, which Pa_WriteStream requires.
            played = Pa_OpenStream(&stream, nullptr, &parameters, 8000, 1024, paNoFlag, nullptr, nullptr);
            if (played == paNoError) {
                // 800 frames of 4 bytes each, two channels of 16-bit samples: a tenth of a second
                // of silence at 8000 Hz.
                const std::vector<uint8_t> audio(800 * 4);
                Pa_StartStream(stream);
                played = Pa_WriteStream(stream, audio.data(), 800);
                Pa_CloseStream(stream);
            }
            // Balances this round's Pa_Initialize; without it the next round would only raise
            // PortAudio's nesting count and not start the engine again.
            Pa_Terminate();
        }
    }
    // The three results are those of the second round, while the two files hold whatever either
    // round printed.
    EXPECT_TRUE(started);
    EXPECT_FALSE(bad_device_listed);
    EXPECT_EQ(played, paNoError);
    EXPECT_EQ(file_size(out), 0);
    EXPECT_EQ(file_size(err), 0);
}
