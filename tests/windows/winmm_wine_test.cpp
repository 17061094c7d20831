// The winmm layer on Wine's own WinMM, on the private PulseAudio of the Wine session
// (tests/windows/wine-session): the handset as Wine lists it, Wine's answers to the sound
// mapper's preferred-device messages, and Wine's mixers.
#include "device/device_list.h"
#include "device/phone_selection.h"
#include "mixer/layer_mixer.h"
#include "sound/winmm/winmm_layer.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <memory>

namespace {

std::shared_ptr<sound_layer> wine_layer()
{
    std::string about;
    return winmm_layer_start(about);
}

// The handset's entry of a direction: the first entry named as the handset with channels in it.
const device_entry *handset_entry(const device_list &list, sound_direction direction)
{
    for (const device_entry &entry : list.entries) {
        const int channels = direction == sound_direction::input ? entry.max_input_channels : entry.max_output_channels;
        if (entry.name == PHONEAUD_HANDSET_NAME && channels > 0)
            return &entry;
    }
    return nullptr;
}

struct mixer_deleter {
    void operator()(phone_mixer *mixer) const { phone_mixer_destroy(mixer); }
};
using mixer_ptr = std::unique_ptr<phone_mixer, mixer_deleter>;

class WineWinmm : public testing::Test {
protected:
    void SetUp() override
    {
        layer = wine_layer();
        ASSERT_TRUE(layer);
        list = device_list_from_layer(*layer);
        input = handset_entry(list, sound_direction::input);
        output = handset_entry(list, sound_direction::output);
        ASSERT_TRUE(input) << "Wine lists no handset source: is the Wine session's sound server running?";
        ASSERT_TRUE(output) << "Wine lists no handset sink";
    }

    mixer_ptr handset_mixers()
    {
        mixer_ptr mixer(phone_mixer_with_defaults(nullptr));
        if (!mixer || !open_mixers(mixer.get(), layer, input->wave_id, output->wave_id))
            return nullptr;
        return mixer;
    }

    std::shared_ptr<sound_layer> layer;
    device_list list;
    const device_entry *input = nullptr;
    const device_entry *output = nullptr;
};

TEST_F(WineWinmm, lists_the_handset_by_its_winmm_name_in_both_directions)
{
    // Wine lists every sink's monitor as a wave-in device too ("Monitor of HOLTEK USB PHONE"):
    // the handset's source is the device named exactly as the handset.
    WAVEINCAPSA in_caps{};
    ASSERT_EQ(waveInGetDevCapsA(input->wave_id, &in_caps, sizeof in_caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(in_caps.szPname, PHONEAUD_HANDSET_NAME);
    WAVEOUTCAPSA out_caps{};
    ASSERT_EQ(waveOutGetDevCapsA(output->wave_id, &out_caps, sizeof out_caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(out_caps.szPname, PHONEAUD_HANDSET_NAME);
    bool monitor_listed = false;
    for (const device_entry &entry : list.entries)
        monitor_listed |= entry.name.rfind("Monitor of HOLTEK USB PHONE", 0) == 0;
    EXPECT_TRUE(monitor_listed) << "the session is meant to show the monitor beside the handset's source";

    char engine_name[64] = {};
    ASSERT_TRUE(layer->wave_device_engine_name(sound_direction::output, output->wave_id, engine_name, sizeof engine_name));
    EXPECT_STREQ(engine_name, PHONEAUD_HANDSET_NAME);
}

TEST_F(WineWinmm, the_sound_mappers_preference_is_read_from_wine)
{
    // Wine's sound mapper prefers its "PulseAudio" device 0, the server's default, each way.
    uint32_t preferred = WAVE_MAPPER;
    ASSERT_EQ(layer->preferred_device(sound_direction::output, preferred), 0);
    EXPECT_EQ(preferred, 0u);
    ASSERT_EQ(layer->preferred_device(sound_direction::input, preferred), 0);
    EXPECT_EQ(preferred, 0u);
    ASSERT_GE(list.default_output, 0);
    EXPECT_EQ(list.entries[list.default_output].wave_id, 0u);
    EXPECT_EQ(list.entries[list.default_input].wave_id, 0u);
}

// The selection's rows that Wine can show: the handset is never the system's preferred device
// (Wine prefers its device 0), and Wine refuses a new preference.
struct wine_selection_case {
    const char *name;
    int default_setting;
    int cur_setting;
    bool sends;
    bool uses_handset; // else the system's device
};

const wine_selection_case wine_selection_cases[] = {
    {"initial_settings_send_nothing_and_use_the_handset", 1, 0, false, true},
    {"setting_0_asks_wine_and_still_uses_the_handset", 0, 0, true, true},
    {"setting_0_with_cur_set_asks_wine_and_uses_the_system_device", 0, 1, true, false},
    {"cur_set_alone_uses_the_system_device", 1, 1, false, false},
};

class WineSelection : public WineWinmm, public testing::WithParamInterface<wine_selection_case> {};

TEST_P(WineSelection, follows_the_decision_table_whatever_wine_answers)
{
    const wine_selection_case &c = GetParam();
    const int system_input = list.default_input;
    const int system_output = list.default_output;
    int sent = 0;
    std::vector<int> results;
    select_phone_devices(list, {c.default_setting, c.cur_setting}, {c.default_setting, c.cur_setting},
                         [&](sound_direction direction, uint32_t wave_id) {
                             ++sent;
                             EXPECT_EQ(wave_id, direction == sound_direction::input ? input->wave_id : output->wave_id);
                             results.push_back(layer->set_preferred_device(direction, wave_id));
                         });
    EXPECT_EQ(sent, c.sends ? 2 : 0);
    // Wine answers MMSYSERR_NOTSUPPORTED: a failure, and the preference stays where it was.
    for (int result : results)
        EXPECT_NE(result, 0);
    uint32_t preferred = WAVE_MAPPER;
    ASSERT_EQ(layer->preferred_device(sound_direction::output, preferred), 0);
    EXPECT_EQ(preferred, 0u);
    EXPECT_EQ(&list.entries[list.default_input], c.uses_handset ? input : &list.entries[system_input]);
    EXPECT_EQ(&list.entries[list.default_output], c.uses_handset ? output : &list.entries[system_output]);
}

INSTANTIATE_TEST_SUITE_P(Wine, WineSelection, testing::ValuesIn(wine_selection_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WineWinmm, the_handsets_mixers_have_wines_volume_and_mute_and_no_selector)
{
    const mixer_ptr mixer = handset_mixers();
    ASSERT_TRUE(mixer);
    const layer_mixer_state &state = *mixer->platform;
    EXPECT_NE(state.speaker_volume_control, no_control);
    EXPECT_EQ(state.input_select_control, no_control);
    EXPECT_EQ(mixer->operations.mixer_count(mixer.get()), 2);
    EXPECT_STREQ(mixer->operations.mixer_name(mixer.get(), 1), PHONEAUD_HANDSET_NAME);
    ASSERT_EQ(mixer->operations.input_source_count(mixer.get()), 1);
    // Without a selector the microphone volume is the wave-in destination's first source line's.
    EXPECT_EQ(mixer->operations.get_input_source(mixer.get()), 0);

    // The mixer stores a host volume v as v or v - 1 (it truncates), and Wine, which keeps an
    // output volume as a floating-point gain of the process's own streams, gives that back
    // truncated once more: v, v - 1 or v - 2 come back, and the ends of the scale exactly.
    for (const uint32_t written : {0u, 99u, 32767u, 65535u}) {
        phone_mixer_set_speaker_volume(mixer.get(), static_cast<float>(written / 65535.0));
        const double read = phone_mixer_get_speaker_volume(mixer.get()) * 65535.0;
        EXPECT_LE(read, written + 0.01) << written;
        EXPECT_GE(read, written - 2.01) << written;
        if (written == 0 || written == 65535) {
            EXPECT_NEAR(read, written, 0.01);
        }
    }
    // Wine takes a capture volume and answers success, but neither applies nor reports it (its
    // read fills in no value), so only the write's answer is Wine's to show here; the stand-in
    // shows which line the microphone volume goes to.
    EXPECT_EQ(volume_control_access(*layer, state.in_mixer, state.in_sources[0].volume_control, 0.5f), 0.0f);
    phone_mixer_set_mute(mixer.get(), 1);
    EXPECT_EQ(phone_mixer_get_mute(mixer.get()), 1);
    phone_mixer_set_mute(mixer.get(), 0);
    EXPECT_EQ(phone_mixer_get_mute(mixer.get()), 0);
}

TEST_F(WineWinmm, a_closed_mixers_handle_is_refused)
{
    uint32_t mixer_id = 0;
    ASSERT_EQ(layer->mixer_get_id(output->wave_id, MIXER_OBJECTF_WAVEOUT, mixer_id), 0);
    sound_mixer_handle handle = 0;
    ASSERT_EQ(layer->mixer_open(mixer_id, 0, handle), 0);
    char name[sound_name_bytes] = {};
    EXPECT_EQ(layer->mixer_product_name(handle, name), 0);
    EXPECT_STREQ(name, PHONEAUD_HANDSET_NAME);
    ASSERT_EQ(layer->mixer_close(handle), 0);
    EXPECT_NE(layer->mixer_product_name(handle, name), 0);
    EXPECT_NE(layer->mixer_close(handle), 0);
    sound_line line{};
    line.component_type = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    EXPECT_NE(layer->mixer_get_line_info(handle, line, MIXER_GETLINEINFOF_COMPONENTTYPE), 0);
}

} // namespace
