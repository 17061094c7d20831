// After the layer prepares an engine start, PortAudio lists every virtual wave device under its
// engine name, with the device's channel count, served by the project's PCM plugin, and nothing
// else; a layer's stand-ins are what the start probes, and streams open the PCMs themselves.
#include "sound/engine_alsa_config.h"
#include "sound/sound_layer.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <cstring>
#include <map>

namespace {

struct listed_device {
    int max_input_channels;
    int max_output_channels;
};

// The devices PortAudio lists whose names are virtual PCM names, by name.
std::map<std::string, listed_device> virtual_devices_listed()
{
    std::map<std::string, listed_device> listed;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
        if (info && std::strncmp(info->name, "phoneaud_wave_", 14) == 0)
            listed[info->name] = {info->maxInputChannels, info->maxOutputChannels};
    }
    return listed;
}

class EngineListing : public testing::Test {
protected:
    ~EngineListing() override
    {
        while (Pa_Terminate() != paNotInitialized) {
        }
    }

    std::map<std::string, listed_device> start_engine()
    {
        virtual_system::layer()->prepare_engine_start();
        EXPECT_EQ(Pa_Initialize(), paNoError);
        std::map<std::string, listed_device> listed = virtual_devices_listed();
        Pa_Terminate();
        return listed;
    }
};

TEST_F(EngineListing, ListsTheBuiltInDevicesUnderTheirEngineNames)
{
    const virtual_system sound;
    const std::shared_ptr<sound_layer> started = virtual_system::layer();
    sound_layer &layer = *started;
    ASSERT_EQ(layer.prepare_engine_start(), 0);
    ASSERT_EQ(Pa_Initialize(), paNoError);
    const std::map<std::string, listed_device> listed = virtual_devices_listed();
    Pa_Terminate();

    ASSERT_EQ(listed.size(), 4u);
    for (const sound_direction direction : {sound_direction::input, sound_direction::output})
        for (uint32_t id = 0; id < layer.wave_device_count(direction); ++id) {
            char name[64];
            ASSERT_TRUE(layer.wave_device_engine_name(direction, id, name, sizeof name));
            SCOPED_TRACE(name);
            ASSERT_EQ(listed.count(name), 1u);
            const bool input = direction == sound_direction::input;
            EXPECT_EQ(listed.at(name).max_input_channels, input ? 2 : 0);
            EXPECT_EQ(listed.at(name).max_output_channels, input ? 0 : 2);
        }
}

// The engine's start reaches nothing else: one host interface (ALSA; no JACK server is looked
// for), and no device but the layer's, whatever alsa-lib's own configuration and the machine's
// sound cards hold.
TEST_F(EngineListing, ListsTheLayersDevicesAndNothingElse)
{
    const virtual_system sound;
    ASSERT_EQ(virtual_system::layer()->prepare_engine_start(), 0);
    ASSERT_EQ(Pa_Initialize(), paNoError);
    const PaHostApiIndex host_apis = Pa_GetHostApiCount();
    const PaHostApiInfo *host_api = Pa_GetHostApiInfo(0);
    const PaHostApiTypeId host_api_type = host_api ? host_api->type : paInDevelopment;
    const PaDeviceIndex devices = Pa_GetDeviceCount();
    const size_t virtual_devices = virtual_devices_listed().size();
    Pa_Terminate();

    EXPECT_EQ(host_apis, 1);
    EXPECT_EQ(host_api_type, paALSA);
    EXPECT_EQ(virtual_devices, 4u);
    EXPECT_EQ(devices, 4);
}

TEST_F(EngineListing, ChannelCountsFollowTheDescription)
{
    const virtual_system sound(R"({
      "wave_in": [ { "name": "Mono", "channels": 1 } ],
      "wave_out": [ { "name": "A", "channels": 1 }, { "name": "B", "channels": 6 }, { "name": "C", "channels": 2 } ] })");
    const std::map<std::string, listed_device> listed = start_engine();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed.at("phoneaud_wave_in_0").max_input_channels, 1);
    EXPECT_EQ(listed.at("phoneaud_wave_out_0").max_output_channels, 1);
    EXPECT_EQ(listed.at("phoneaud_wave_out_1").max_output_channels, 6);
    EXPECT_EQ(listed.at("phoneaud_wave_out_2").max_output_channels, 2);
}

TEST_F(EngineListing, DevicesGoneFromTheDescriptionAreGoneAtTheNextStart)
{
    virtual_system sound;
    EXPECT_EQ(start_engine().size(), 4u);

    sound.write_description(R"({ "wave_out": [ { "name": "Only" } ] })");
    const std::map<std::string, listed_device> fewer = start_engine();
    EXPECT_EQ(fewer.size(), 1u);
    EXPECT_EQ(fewer.count("phoneaud_wave_out_0"), 1u);

    sound.write_description("not a description");
    EXPECT_NE(virtual_system::layer()->prepare_engine_start(), 0);
    ASSERT_EQ(Pa_Initialize(), paNoError);
    EXPECT_TRUE(virtual_devices_listed().empty());
}

// What an open of the engine's PCM `name` gives: its alsa-lib type, or -1 when it does not open.
int opened_type(const char *name)
{
    snd_pcm_t *pcm = nullptr;
    if (engine_alsa_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return -1;
    const int type = snd_pcm_type(pcm);
    snd_pcm_close(pcm);
    return type;
}

TEST_F(EngineListing, TheStartProbesTheStandInsAndStreamsOpenThePcms)
{
    const std::string definitions = "pcm.!phoneaud_stood_in { type plug slave.pcm { type null } }\n";
    struct probe_case {
        const char *why;
        engine_pcm_stand_ins allowed;
        int probed; // the type opened while the engine starts
    };
    const probe_case cases[] = {
        {"stand-ins allowed for a side known to open", engine_pcm_stand_ins::allowed, SND_PCM_TYPE_NULL},
        {"a layer that allows none", engine_pcm_stand_ins::never, SND_PCM_TYPE_PLUG},
    };
    for (const probe_case &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(engine_alsa_config_set(definitions, c.allowed, {{"phoneaud_stood_in", SND_PCM_STREAM_PLAYBACK}}), 0);
        {
            const engine_alsa_stand_in_scope probing;
            EXPECT_EQ(opened_type("phoneaud_stood_in"), c.probed);
            ASSERT_EQ(Pa_Initialize(), paNoError);
        }
        // PortAudio lists the name it probed and opens its streams by it, after the start.
        PaDeviceIndex listed = paNoDevice;
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
            if (std::strcmp(Pa_GetDeviceInfo(i)->name, "phoneaud_stood_in") == 0)
                listed = i;
        EXPECT_NE(listed, paNoDevice);
        Pa_Terminate();
        EXPECT_EQ(opened_type("phoneaud_stood_in"), SND_PCM_TYPE_PLUG);
        engine_alsa_config_set({});
    }
}

} // namespace
