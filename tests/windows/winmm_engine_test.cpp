// The audio engine on PortAudio's MME host interface under Wine, with the winmm layer: the
// device list's entries reach the engine devices that carry them. A stream is registered with
// the wave id of the entry it was opened on, not the one its wave handle gives: Wine's
// waveOutGetID answers another device's id for an open handle (its device 3 gave 2, its device 0
// gave 4).
#include "device/device_list.h"
#include "device/phone_selection.h"
#include "sound/winmm/winmm_layer.h"

#include <gtest/gtest.h>

#include <portaudio.h>

#include <memory>

namespace {

class WineEngine : public testing::Test {
protected:
    void SetUp() override
    {
        std::string about;
        layer = winmm_layer_start(about);
        ASSERT_EQ(Pa_Initialize(), paNoError);
        list = device_list_from_layer(*layer);
        device_list_attach_engine(list);
    }
    void TearDown() override { Pa_Terminate(); }

    std::shared_ptr<sound_layer> layer;
    device_list list;
};

TEST_F(WineEngine, every_device_reaches_the_engine_device_of_its_own_direction)
{
    // Wine names the handset's wave-in and wave-out devices alike: each must reach its own.
    int handset_entries = 0;
    for (const device_entry &entry : list.entries) {
        if (entry.wave_id == WAVE_MAPPER)
            continue;
        ASSERT_NE(entry.engine_device, paNoDevice) << entry.name;
        const PaDeviceInfo *info = Pa_GetDeviceInfo(entry.engine_device);
        ASSERT_TRUE(info);
        EXPECT_EQ(entry.name, info->name);
        if (entry.max_input_channels > 0)
            EXPECT_GT(info->maxInputChannels, 0) << entry.name;
        else
            EXPECT_GT(info->maxOutputChannels, 0) << entry.name;
        handset_entries += entry.name == PHONEAUD_HANDSET_NAME;
    }
    EXPECT_EQ(handset_entries, 2);
}

} // namespace
