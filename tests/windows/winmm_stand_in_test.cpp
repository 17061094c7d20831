// The winmm layer's own handling of what Wine's WinMM does not have, against the WinMM stand-in
// (winmm_stand_in.h): recording-source selectors, a sound mapper that takes a new preferred
// device, a capability query that fails, a system that hands out a closed mixer's handle again.
#include "winmm_stand_in.h"

#include "device/device_list.h"
#include "device/phone_selection.h"
#include "mixer/layer_mixer.h"
#include "sound/winmm/winmm_layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

namespace stand_in = winmm_stand_in;

// Control and line ids of the stand-in's handset mixers.
constexpr DWORD speaker_volume = 11;
constexpr DWORD speaker_mute = 12;
constexpr DWORD wave_volume = 13;
// Control ids are unique between the two handset mixers because find_control takes an id and no
// mixer.
constexpr DWORD selector = 21;
constexpr DWORD microphone_volume = 22;
constexpr DWORD line_in_volume = 23;
// These line ids appear twice in the input mixer, as the id of a source line and in the selector's
// item_lines. That match is what ties an item to the line it selects.
constexpr DWORD microphone_line = 0x10001;
constexpr DWORD line_in_line = 0x10002;

// The handset's wave-in mixer: a wave-in destination whose selector (`selector_type`, or none
// for 0) chooses between a microphone and a line input, each with a volume.
stand_in::mixer handset_input_mixer(DWORD selector_type, std::vector<DWORD> selected)
{
    stand_in::line destination{0, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 0x1, "Recording Control", {}};
    // With selector_type 0 the destination gets no controls and `selected` is ignored. Otherwise
    // the selector is controls[0] of lines[0], the position by which the failing-selector test
    // reaches it.
    if (selector_type)
        destination.controls.push_back({selector, selector_type, std::move(selected), {microphone_line, line_in_line}});
    // The order of the source lines sets the source numbers the tests expect: microphone 0, line
    // input 1. Their volumes, 1000 and 2000, differ so that a reading shows which line it came
    // from.
    return {"HOLTEK USB PHONE",
            {destination,
             {0, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, microphone_line, "Microphone",
              {{microphone_volume, MIXERCONTROL_CONTROLTYPE_VOLUME, {1000}, {}}}},
             {0, MIXERLINE_COMPONENTTYPE_SRC_LINE, line_in_line, "Line In",
              {{line_in_volume, MIXERCONTROL_CONTROLTYPE_VOLUME, {2000}, {}}}}}};
}

// Tests reach into this mixer by position: lines[0] is the speaker destination and lines[1] the
// wave source line. The two volumes differ, so a read of the wrong control shows up as the wrong
// number.
stand_in::mixer handset_output_mixer()
{
    return {"HOLTEK USB PHONE",
            {{0, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0x2, "Speakers",
              {{speaker_volume, MIXERCONTROL_CONTROLTYPE_VOLUME, {40000}, {}},
               {speaker_mute, MIXERCONTROL_CONTROLTYPE_MUTE, {0}, {}}}},
             {0, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0x20001, "Wave",
              {{wave_volume, MIXERCONTROL_CONTROLTYPE_VOLUME, {50000}, {}}}}}};
}

// Serves both directions. It has a volume of its own at 0, so a layer that opened this card
// instead of the handset would not read the values the tests expect.
stand_in::mixer other_mixer(DWORD destination_type)
{
    return {"Other Card", {{0, destination_type, 0x1, "Master", {{31, MIXERCONTROL_CONTROLTYPE_VOLUME, {0}, {}}}},
                           {0, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0x20001, "Wave", {}}}};
}

// Two devices each way: another card's (id 0) and the handset's (id 1), with mixers 0 and 1
// for wave-out and 2 and 3 for wave-in.
stand_in::system handset_system(DWORD selector_type = MIXERCONTROL_CONTROLTYPE_MUX,
                                std::vector<DWORD> selected = {0, 1})
{
    stand_in::system system;
    // The last field of each device is an index into system.mixers below, so the two lists must be
    // changed together. The handset is device 1 both ways, but its mixers are 1 for output and 3
    // for input; taking a wave-in id for a mixer id would open the output mixer.
    system.outputs = {{"Other Card", 2, 0}, {"HOLTEK USB PHONE", 2, 1}};
    system.inputs = {{"Other Card", 2, 2}, {"HOLTEK USB PHONE", 1, 3}};
    system.mixers = {other_mixer(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS), handset_output_mixer(),
                     other_mixer(MIXERLINE_COMPONENTTYPE_DST_WAVEIN), handset_input_mixer(selector_type, selected)};
    return system;
}

// The functions of api() work on the one shared current() system, so each test calls reset with
// its own description before it starts a layer.
std::shared_ptr<sound_layer> stand_in_layer()
{
    std::string about;
    return winmm_layer_on(stand_in::api(), about);
}

// Lets a test that stops early at an ASSERT still destroy its mixer object, and with it close the
// mixers it opened.
struct mixer_deleter {
    void operator()(phone_mixer *mixer) const { phone_mixer_destroy(mixer); }
};
using mixer_ptr = std::unique_ptr<phone_mixer, mixer_deleter>;

// The mixers of the handset's wave-in and wave-out devices, on a layer of the stand-in.
mixer_ptr handset_mixers(const std::shared_ptr<sound_layer> &layer)
{
    // Both wave ids are 1, the input's first, which leads to mixers 3 and 1. If opening fails, the
    // early return destroys the object, and the callers' ASSERT_TRUE stops on the null pointer.
    mixer_ptr mixer(phone_mixer_with_defaults(nullptr));
    if (!mixer || !open_mixers(mixer.get(), layer, 1, 1))
        return nullptr;
    return mixer;
}

DWORD value_of(DWORD control_id, size_t item = 0)
{
    const stand_in::control *control = stand_in::find_control(control_id);
    return control ? control->values.at(item) : 0xDEADBEEF;
}

struct selection_case {
    const char *name;
    DWORD selector_type; // 0: the destination has no selector
    std::vector<DWORD> selected;
    int source;          // the recording source the mixer reports
    // Also tells the test which line is in use: 1000 means the microphone and anything else the
    // line input, so it must agree with the volumes in handset_input_mixer.
    DWORD volume;        // the raw input volume it reads
};

// In the first row the item values are {0, 1}: item 1 is on, its line id is line_in_line, that
// line is source 1, and its volume is 2000. In the {0, 0} and {1, 1} rows no single item is on,
// and both are expected to give source 0.
const selection_case selection_cases[] = {
    {"mux_on_the_line_input", MIXERCONTROL_CONTROLTYPE_MUX, {0, 1}, 1, 2000},
    {"mux_on_the_microphone", MIXERCONTROL_CONTROLTYPE_MUX, {1, 0}, 0, 1000},
    {"mux_with_nothing_on_counts_as_its_first_item", MIXERCONTROL_CONTROLTYPE_MUX, {0, 0}, 0, 1000},
    {"mixer_control_with_both_on_takes_the_first", MIXERCONTROL_CONTROLTYPE_MIXER, {1, 1}, 0, 1000},
    {"mixer_control_on_the_line_input", MIXERCONTROL_CONTROLTYPE_MIXER, {0, 1}, 1, 2000},
    {"no_selector_reads_the_first_source_line", 0, {}, 0, 1000},
};

class Selection : public testing::TestWithParam<selection_case> {};

TEST_P(Selection, chooses_the_recording_source_whose_volume_the_microphone_volume_is)
{
    const selection_case &c = GetParam();
    stand_in::reset(handset_system(c.selector_type, c.selected));
    const mixer_ptr mixer = handset_mixers(stand_in_layer());
    ASSERT_TRUE(mixer);
    EXPECT_EQ(mixer->platform->input_select_control, c.selector_type ? selector : no_control);
    EXPECT_EQ(mixer->operations.get_input_source(mixer.get()), c.source);
    EXPECT_FLOAT_EQ(phone_mixer_get_input_volume(mixer.get()), static_cast<float>(c.volume / 65535.0));

    // 0.5 * 65535 is 32767.5, stored truncated as 32767. The second check makes sure that the line
    // not selected keeps its starting volume.
    phone_mixer_set_input_volume(mixer.get(), 0.5f);
    EXPECT_EQ(value_of(c.volume == 1000 ? microphone_volume : line_in_volume), 32767u);
    EXPECT_EQ(value_of(c.volume == 1000 ? line_in_volume : microphone_volume), c.volume == 1000 ? 2000u : 1000u);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(WinmmStandIn, Selection, testing::ValuesIn(selection_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WinmmStandIn, selecting_a_source_switches_on_its_item_alone)
{
    // Starts with the microphone's item on, so selecting source 1 has to clear item 0 as well as
    // set item 1. Starting from {0, 1} would pass without any write.
    stand_in::reset(handset_system(MIXERCONTROL_CONTROLTYPE_MUX, {1, 0}));
    const mixer_ptr mixer = handset_mixers(stand_in_layer());
    ASSERT_TRUE(mixer);
    mixer->operations.select_input_source(mixer.get(), 1);
    EXPECT_EQ(value_of(selector, 0), 0u);
    EXPECT_EQ(value_of(selector, 1), 1u);
    EXPECT_EQ(mixer->operations.get_input_source(mixer.get()), 1);
}

TEST(WinmmStandIn, a_selector_whose_queries_fail_gives_the_first_source)
{
    stand_in::system system = handset_system(MIXERCONTROL_CONTROLTYPE_MUX, {0, 1});
    // This is the selector on the handset's wave-in destination. Its item values still say line
    // input, so a result of 0 can only come from the fallback and not from the values.
    system.mixers[3].lines[0].controls[0].fails = MMSYSERR_ERROR;
    stand_in::reset(system);
    const mixer_ptr mixer = handset_mixers(stand_in_layer());
    ASSERT_TRUE(mixer);
    EXPECT_EQ(mixer->operations.get_input_source(mixer.get()), 0);
    EXPECT_FLOAT_EQ(phone_mixer_get_input_volume(mixer.get()), static_cast<float>(1000 / 65535.0));
}

TEST(WinmmStandIn, volumes_and_mute_reach_the_handsets_controls)
{
    stand_in::reset(handset_system());
    const mixer_ptr mixer = handset_mixers(stand_in_layer());
    ASSERT_TRUE(mixer);
    EXPECT_FLOAT_EQ(phone_mixer_get_speaker_volume(mixer.get()), static_cast<float>(40000 / 65535.0));
    EXPECT_FLOAT_EQ(phone_mixer_get_wave_volume(mixer.get()), static_cast<float>(50000 / 65535.0));
    phone_mixer_set_speaker_volume(mixer.get(), 1.0f);
    phone_mixer_set_wave_volume(mixer.get(), 0.5f);
    // Uses 2 rather than 1 to show that the mute value passes through unchanged in both
    // directions, not reduced to 0 or 1.
    phone_mixer_set_mute(mixer.get(), 2);
    EXPECT_EQ(value_of(speaker_volume), 65535u);
    EXPECT_EQ(value_of(wave_volume), 32767u);
    EXPECT_EQ(value_of(speaker_mute), 2u);
    EXPECT_EQ(phone_mixer_get_mute(mixer.get()), 2);
    EXPECT_STREQ(mixer->operations.mixer_name(mixer.get(), 0), "HOLTEK USB PHONE");
    EXPECT_EQ(mixer->operations.input_source_count(mixer.get()), 2);
    EXPECT_STREQ(mixer->operations.input_source_name(mixer.get(), 1), "Line In");
}

TEST(WinmmStandIn, a_read_that_gives_no_value_is_a_failed_read)
{
    // As Wine answers for its wave-out source line's volume: success, nothing filled in. The
    // library reports a failed read, not a volume of whatever its buffer held.
    stand_in::system system = handset_system();
    system.mixers[1].lines[1].controls[0].keeps_no_value = true; // the handset's wave volume
    system.mixers[3].lines[1].controls[0].keeps_no_value = true; // its microphone volume
    stand_in::reset(system);
    const std::shared_ptr<sound_layer> layer = stand_in_layer();
    const mixer_ptr mixer = handset_mixers(layer);
    ASSERT_TRUE(mixer);
    EXPECT_EQ(phone_mixer_get_wave_volume(mixer.get()), -1.0f);
    EXPECT_FLOAT_EQ(phone_mixer_get_speaker_volume(mixer.get()), static_cast<float>(40000 / 65535.0));
    // Read directly by control id, because the default selection {0, 1} puts the line input in use
    // and phone_mixer_get_input_volume would read that instead. The -1.0f passed in asks for a
    // read; the -1.0f returned reports that it failed.
    EXPECT_EQ(volume_control_access(*layer, mixer->platform->in_mixer, microphone_volume, -1.0f), -1.0f);
    uint32_t kept = 1234;
    EXPECT_NE(layer->mixer_get_values(mixer->platform->out_mixer, wave_volume, 0, &kept), 0);
    EXPECT_EQ(kept, 1234u) << "a failed read leaves the caller's value as it was";
    // Writes still reach the control.
    phone_mixer_set_wave_volume(mixer.get(), 0.5f);
    EXPECT_EQ(value_of(wave_volume), 32767u);
}

TEST(WinmmStandIn, mixers_are_closed_with_the_mixer_object)
{
    stand_in::reset(handset_system());
    {
        // The inner scope ends the mixer object's life before the counts are checked again.
        // Indexes 1 and 3 are the handset's output and input mixers.
        const mixer_ptr mixer = handset_mixers(stand_in_layer());
        ASSERT_TRUE(mixer);
        EXPECT_EQ(stand_in::current().open_count[1], 1);
        EXPECT_EQ(stand_in::current().open_count[3], 1);
    }
    EXPECT_EQ(stand_in::current().open_count[1], 0);
    EXPECT_EQ(stand_in::current().open_count[3], 0);
}

TEST(WinmmStandIn, a_closed_mixers_handle_is_refused_though_the_system_hands_out_its_own_again)
{
    stand_in::reset(handset_system());
    const std::shared_ptr<sound_layer> layer = stand_in_layer();
    sound_mixer_handle first = 0;
    sound_mixer_handle second = 0;
    ASSERT_EQ(layer->mixer_open(1, 0, first), 0);
    ASSERT_EQ(layer->mixer_close(first), 0);
    ASSERT_EQ(layer->mixer_open(1, 0, second), 0); // the stand-in's HMIXER is the same again
    uint32_t value = 0;
    // The HMIXER behind `first` is valid again through `second`, so passing it on to the system
    // would succeed. The layer has to tell its own handles apart to refuse the old one.
    EXPECT_NE(layer->mixer_get_values(first, speaker_volume, 0, &value), 0);
    // A repeated close must not reach the system either, since it would close the mixer under
    // `second`. The read that follows and the final count of 0 confirm that it did not.
    EXPECT_NE(layer->mixer_close(first), 0);
    EXPECT_EQ(layer->mixer_get_values(second, speaker_volume, 0, &value), 0);
    EXPECT_EQ(value, 40000u);
    EXPECT_EQ(layer->mixer_close(second), 0);
    EXPECT_EQ(stand_in::current().open_count[1], 0);
}

TEST(WinmmStandIn, a_device_whose_capability_query_fails_has_no_entry)
{
    stand_in::system system = handset_system();
    // The failing device is the one before the handset, so the handset must keep wave id 1 and not
    // move up to 0 when the other entry is left out.
    system.inputs[0].caps_result = MMSYSERR_NODRIVER;
    stand_in::reset(system);
    const device_list list = device_list_from_layer(*stand_in_layer());
    int inputs = 0;
    for (const device_entry &entry : list.entries) {
        // The sound mapper's own entry also has input channels, so it is left out of the count by
        // its wave id.
        if (entry.max_input_channels > 0 && entry.wave_id != WAVE_MAPPER) {
            ++inputs;
            EXPECT_EQ(entry.wave_id, 1u);
            EXPECT_EQ(entry.name, "HOLTEK USB PHONE");
            EXPECT_EQ(entry.max_input_channels, 1);
        }
    }
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(list.entries.front().name, "Stand-in Sound Mapper - Input");
}

// The preferred-device rows of the handset selection on the stand-in's sound mapper, which takes
// the change: what is sent, what the system then prefers, and which device the engine uses.
struct preference_case {
    const char *name;
    DWORD preferred;     // the system's preferred wave-out device before the start
    int default_setting; // S
    int cur_setting;     // C
    std::optional<DWORD> sent; // the device made preferred, if a message is sent
    DWORD engine_device; // the wave id of the engine's default output after the rule
};

// In the first row the handset, device 1, is preferred at the start; device 2 is made preferred,
// yet the engine stays on 1. The second row differs only in cur_setting, and there the engine
// follows to device 2.
const preference_case preference_cases[] = {
    {"handset_preferred_moves_the_preference_on", 1, 1, 0, 2, 1},
    {"handset_preferred_with_cur_set_uses_the_next_device", 1, 1, 1, 2, 2},
    {"handset_preferred_and_kept_with_setting_2", 1, 2, 0, std::nullopt, 1},
    {"other_preferred_setting_0_makes_the_handset_preferred", 0, 0, 0, 1, 1},
    {"other_preferred_setting_0_with_cur_set_keeps_the_system_device", 0, 0, 1, 1, 0},
    {"other_preferred_setting_1_sends_nothing", 0, 1, 0, std::nullopt, 1},
};

class Preference : public testing::TestWithParam<preference_case> {};

TEST_P(Preference, is_sent_to_the_sound_mapper_as_the_selection_decides)
{
    const preference_case &c = GetParam();
    stand_in::system system = handset_system();
    // Becomes wave id 2, the device after the handset that the first two rows move the preference
    // to.
    system.outputs.push_back({"Line Out", 2, 0});
    system.preferred_output = c.preferred;
    stand_in::reset(system);
    const std::shared_ptr<sound_layer> layer = stand_in_layer();
    device_list list = device_list_from_layer(*layer);
    std::vector<int> results;
    // The input direction gets settings {2, 0}, with which it is expected to send nothing, so any
    // message found below belongs to the output.
    select_phone_devices(list, {2, 0}, {c.default_setting, c.cur_setting},
                         [&](sound_direction direction, uint32_t wave_id) {
                             results.push_back(layer->set_preferred_device(direction, wave_id));
                         });

    std::vector<stand_in::sent_message> sets;
    // `sent` holds every message to the sound mapper, so the ones that do not set a preference are
    // dropped before counting.
    for (const stand_in::sent_message &message : stand_in::current().sent)
        if (message.message == 0x2016)
            sets.push_back(message);
    if (c.sent) {
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_FALSE(sets[0].input);
        EXPECT_EQ(sets[0].param1, *c.sent);
        EXPECT_EQ(sets[0].param2, 0u);
        EXPECT_EQ(results, std::vector<int>{0});
        EXPECT_EQ(stand_in::current().preferred_output, *c.sent);
    } else {
        EXPECT_TRUE(sets.empty());
        EXPECT_EQ(stand_in::current().preferred_output, c.preferred);
    }
    // default_output is an index into list.entries, not a wave id, and may be negative, so it is
    // checked before it is used.
    ASSERT_GE(list.default_output, 0);
    EXPECT_EQ(list.entries[list.default_output].wave_id, c.engine_device);
}

INSTANTIATE_TEST_SUITE_P(WinmmStandIn, Preference, testing::ValuesIn(preference_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WinmmStandIn, a_refused_preference_change_is_a_failure_and_moves_nothing)
{
    stand_in::system system = handset_system();
    system.set_preferred_result = MMSYSERR_NOTSUPPORTED;
    stand_in::reset(system);
    const std::shared_ptr<sound_layer> layer = stand_in_layer();
    EXPECT_NE(layer->set_preferred_device(sound_direction::input, 1), 0);
    // Starts from a value other than the expected 0, so the check proves that the query filled it
    // in.
    uint32_t preferred = WAVE_MAPPER;
    ASSERT_EQ(layer->preferred_device(sound_direction::input, preferred), 0);
    EXPECT_EQ(preferred, 0u);
}

} // namespace
