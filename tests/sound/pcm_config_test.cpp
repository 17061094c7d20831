// The PCM definitions handed to alsa-lib for the virtual wave devices.
#include "sound/virtual/virtual_pcm_config.h"

#include <gtest/gtest.h>

namespace {

// Parses a description and compares the PCM definitions made from it with the complete expected
// text, so order, indentation and quoting all count. The devices are chosen so that each optional
// setting is given in one place and left out in another.
TEST(VirtualPcmConfig, DefinesOnePcmPerWaveDeviceWithItsFiles)
{
    virtual_description description;
    std::string error;
    ASSERT_TRUE(virtual_description_parse(R"({
      "wave_in": [ { "name": "Relative", "channels": 1, "source": "voice.wav", "tone": 300 },
                   { "name": "Absolute", "source": "/data/a \"b\".wav" },
                   { "name": "Tone", "channels": 0, "tone": 440 } ],
      "wave_out": [ { "name": "Out", "channels": 6 }, { "name": "Unkept", "keep": false } ] })",
                                          description, error))
        << error;

    // Defaults to trace: a channel count of 0 or none gives 2, a source without a tone gets 1000,
    // and a device without a source gets no source line. "voice.wav" is joined to "/v", while the
    // absolute path stays and only its quotes are escaped.
    const std::string text = virtual_pcm_definitions(description, "/v", "2.5", "/lib/plugin.so");
    const std::string expected = R"(pcm_type.phoneaud_virtual { lib "/lib/plugin.so" }
pcm.!phoneaud_wave_out_0 {
    type phoneaud_virtual
    stream "playback"
    channels 6
    speed "2.5"
    record "/v/wave-out-0.wav"
}
pcm.!phoneaud_wave_out_1 {
    type phoneaud_virtual
    stream "playback"
    channels 2
    speed "2.5"
}
pcm.!phoneaud_wave_in_0 {
    type phoneaud_virtual
    stream "capture"
    channels 1
    speed "2.5"
    source "/v/voice.wav"
    tone 300
}
pcm.!phoneaud_wave_in_1 {
    type phoneaud_virtual
    stream "capture"
    channels 2
    speed "2.5"
    source "/data/a \"b\".wav"
    tone 1000
}
pcm.!phoneaud_wave_in_2 {
    type phoneaud_virtual
    stream "capture"
    channels 2
    speed "2.5"
    tone 440
}
)";
    EXPECT_EQ(text, expected);
    // Both helpers work from the index alone, so numbers beyond the described devices are fine.
    EXPECT_EQ(virtual_pcm_name(sound_direction::input, 12), "phoneaud_wave_in_12");
    EXPECT_EQ(virtual_kept_wav_path("/v", 3), "/v/wave-out-3.wav");
}

} // namespace
