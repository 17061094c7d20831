// Finding a stream's mixers, their lines and controls, on descriptions that differ from the
// built-in one in one respect each.
#include "mixer_test_support.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Continues after control ids 1 to 6 of the built-in description, as aux_volume_id does with 8, so
// an added control can't be mistaken for one already there.
constexpr uint32_t mixer_selector_id = 7;
// 3 * 65536 + 1, the next step after microphone_line (1 * 65536 + 1) and line_in_line (2 * 65536 +
// 1), so the three source lines stay distinct.
constexpr uint32_t aux_line = 196609;
constexpr uint32_t aux_volume_id = 8;

// One edit of the description and what discovery must then report. no_control in a field means
// that the control must not be found.
struct discovery_case {
    const char *name;
    std::function<void(json &handset)> change; // applied to the handset's mixer
    uint32_t selector;
    uint32_t speaker_volume;
    uint32_t wave_volume;
    // In source order. A source without a readable volume control keeps its place with 0, so
    // positions still match the lines.
    std::vector<uint32_t> input_volume_controls;  // one per wave-in source line
    std::vector<uint32_t> output_volume_controls; // one per speakers source line
    // Zero-based position among the wave-in sources, not a line id; 0 is also expected when there
    // is no selector or no source at all.
    int selected_source;
};

// Edits the description in place. Aux goes to the end, so it becomes source 2 and the microphone
// and line-in keep positions 0 and 1.
void add_aux_source(json &handset)
{
    destination_of(handset, "wave_in")["sources"].push_back(
        {{"type", "line"},
         {"name", "Aux"},
         {"line_id", aux_line},
         {"controls", {{{"type", "volume"}, {"id", aux_volume_id}, {"value", 32768}}}}});
}

// Items and values run in parallel: {0, 1, 1} turns the microphone off and line-in and Aux on.
// Pass three values, and add the Aux source first, because the third item refers to its line.
json mixer_selector(std::vector<uint32_t> values)
{
    return {{"type", "mixer"},
            {"id", mixer_selector_id},
            {"items", {{{"param1", microphone_line}}, {{"param1", line_in_line}}, {{"param1", aux_line}}}},
            {"value", values}};
}

const discovery_case discovery_cases[] = {
    {"mux_selector", [](json &) {}, recording_mux_id, speaker_volume_id, wave_volume_id,
     {microphone_volume_id, line_in_volume_id}, {wave_volume_id}, 0},
    {"mixer_selector_with_several_sources_on",
     [](json &handset) {
         add_aux_source(handset);
         // Replaces the whole control list, so the mux is gone and the mixer selector is the one
         // left to find. With line-in and Aux both on, the first that is on counts: source 1.
         destination_of(handset, "wave_in")["controls"] = {mixer_selector({0, 1, 1})};
     },
     mixer_selector_id, speaker_volume_id, wave_volume_id, {microphone_volume_id, line_in_volume_id, aux_volume_id},
     {wave_volume_id}, 1},
    {"mux_preferred_to_mixer",
     [](json &handset) {
         add_aux_source(handset);
         json &recording = destination_of(handset, "wave_in");
         // The two selectors disagree on purpose: this one points at source 2, the mux below at
         // source 1. The expected 1 therefore shows which of them was read.
         recording["controls"].push_back(mixer_selector({0, 0, 1}));
         // The mux needs an item for Aux too, so that its items match the three values set next.
         control_of(recording, recording_mux_id)["items"].push_back({{"param1", aux_line}});
         control_of(recording, recording_mux_id)["value"] = {0, 1, 0};
     },
     recording_mux_id, speaker_volume_id, wave_volume_id, {microphone_volume_id, line_in_volume_id, aux_volume_id},
     {wave_volume_id}, 1},
    // The selector cannot be read: the first source line counts as selected.
    {"neither_selector", [](json &handset) { destination_of(handset, "wave_in")["controls"] = json::array(); },
     no_control, speaker_volume_id, wave_volume_id, {microphone_volume_id, line_in_volume_id}, {wave_volume_id}, 0},
    {"empty_input_destination",
     [](json &handset) {
         // Only the input side is emptied. The speakers still have a source, which is enough for a
         // mixer to be made; refusal_cases covers both sides being empty.
         json &recording = destination_of(handset, "wave_in");
         recording["sources"] = json::array();
         recording["controls"] = json::array();
     },
     no_control, speaker_volume_id, wave_volume_id, {}, {wave_volume_id}, 0},
    {"empty_output_destination", [](json &handset) { destination_of(handset, "speakers")["sources"] = json::array(); },
     recording_mux_id, speaker_volume_id, no_control, {microphone_volume_id, line_in_volume_id}, {}, 0},
    {"source_line_whose_control_query_fails",
     [](json &handset) {
         // The failing query costs the microphone its volume control but not its entry. Dropping
         // the entry would move line-in from position 1 to 0 and make the selected index point at
         // the wrong line.
         json &microphone = destination_of(handset, "wave_in")["sources"][0];
         control_of(microphone, microphone_volume_id)["query_fails"] = true;
     },
     recording_mux_id, speaker_volume_id, wave_volume_id, {0, line_in_volume_id}, {wave_volume_id}, 0},
    {"no_speaker_volume",
     [](json &handset) {
         json &speakers = destination_of(handset, "speakers");
         // Leaves the mute as the only control, which must not be taken for a volume. It is copied
         // into the new list before the old list, which holds the original, is replaced.
         speakers["controls"] = {control_of(speakers, speaker_mute_id)};
     },
     recording_mux_id, no_control, wave_volume_id, {microphone_volume_id, line_in_volume_id}, {wave_volume_id}, 0},
};

class MixerDiscovery : public testing::TestWithParam<discovery_case> {};

TEST_P(MixerDiscovery, finds_the_lines_and_controls_of_the_description)
{
    const discovery_case &c = GetParam();
    json description = builtin_description();
    // The edit has to come before dump(), since the virtual system gets a text copy and later
    // changes to the JSON would not reach it.
    c.change(handset_mixer(description));
    // Declared before the stream and the mixer, so it is destroyed after both and they can still
    // reach the sound system while they close.
    virtual_system sound(description.dump());
    registered_stream stream(handset_duplex());

    mixer_ptr mixer(phone_mixer_create(stream.stream()));
    ASSERT_NE(mixer, nullptr);
    ASSERT_NE(mixer->platform, nullptr);
    const layer_mixer_state &state = *mixer->platform;
    EXPECT_EQ(state.input_select_control, c.selector);
    EXPECT_EQ(state.speaker_volume_control, c.speaker_volume);
    EXPECT_EQ(state.wave_volume_control, c.wave_volume);

    // Gathers the ids in source order, so comparing the vectors below also checks the number of
    // sources. The checks inside are EXPECT because gtest's ASSERT macros need a function that
    // returns void.
    const auto volume_controls = [](const std::vector<mixer_source> &sources) {
        std::vector<uint32_t> controls;
        for (const mixer_source &source : sources) {
            EXPECT_FALSE(source.name.empty()) << "source line " << source.line_id;
            controls.push_back(source.volume_control);
        }
        return controls;
    };
    EXPECT_EQ(volume_controls(state.in_sources), c.input_volume_controls);
    EXPECT_EQ(volume_controls(state.out_sources), c.output_volume_controls);
    EXPECT_EQ(mixer->operations.get_input_source(mixer.get()), c.selected_source);
    // Two even though both directions use the handset here: the input and output sides are counted
    // separately.
    EXPECT_EQ(mixer->operations.mixer_count(mixer.get()), 2);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, MixerDiscovery, testing::ValuesIn(discovery_cases),
                         [](const testing::TestParamInfo<discovery_case> &info) { return info.param.name; });

struct refusal_case {
    const char *name;
    std::function<void(json &handset)> change;
};

const refusal_case refusal_cases[] = {
    {"both_destinations_empty",
     [](json &handset) {
         // Sources must go on both sides, since a mixer with one empty side is still made.
         json &recording = destination_of(handset, "wave_in");
         recording["sources"] = json::array();
         recording["controls"] = json::array();
         destination_of(handset, "speakers")["sources"] = json::array();
     }},
    {"mixer_lookup_fails", [](json &handset) { handset["lookup_fails"] = true; }},
    {"mixer_open_fails", [](json &handset) { handset["open_fails"] = true; }},
};

class MixerRefusal : public testing::TestWithParam<refusal_case> {};

// A refused mixer leaves nothing open: the layer hands out handles in ascending order, so the
// handles the attempt took lie between two probes, and every one of them is closed already.
TEST_P(MixerRefusal, makes_no_mixer_and_leaves_no_mixer_device_open)
{
    json description = builtin_description();
    GetParam().change(handset_mixer(description));
    virtual_system sound(description.dump());
    registered_stream stream(handset_duplex());
    // Holds the layer for the whole test, so the reference taken from it stays valid.
    const std::shared_ptr<sound_layer> started = virtual_system::layer();
    sound_layer &layer = *started;

    // Opens the other card's mixer, which no refusal case alters, so the probe works even when the
    // handset's lookup or open fails. The handle returned is already closed and serves only as a
    // number.
    const auto probe = [&layer] {
        sound_mixer_handle handle = 0;
        EXPECT_EQ(layer.mixer_open(other_card_mixer, 0, handle), 0);
        EXPECT_EQ(layer.mixer_close(handle), 0);
        return handle;
    };
    const sound_mixer_handle before = probe();
    EXPECT_EQ(phone_mixer_create(stream.stream()), nullptr);
    const sound_mixer_handle after = probe();
    // Closing must fail for each handle in between; a success means the attempt left it open. With
    // probes 5 and 8, handles 6 and 7 are tried; with 5 and 6 nothing was opened and the loop does
    // not run.
    for (sound_mixer_handle handle = before + 1; handle < after; ++handle)
        EXPECT_NE(layer.mixer_close(handle), 0) << "handle " << handle << " was left open";
}

INSTANTIATE_TEST_SUITE_P(Descriptions, MixerRefusal, testing::ValuesIn(refusal_cases),
                         [](const testing::TestParamInfo<refusal_case> &info) { return info.param.name; });

// Which device's mixer serves each side: a side the stream does not use is the device the stream
// registered for it (device 0 when it registered none), and the sound mapper is device 0.
struct direction_case {
    const char *name;
    // Input used and its device, then output used and its device. A fifth value is the device
    // registered for the unused side: {false, 0, true, 0, 1} plays on device 0 and takes its input
    // mixer from device 1.
    sound_stream_devices devices;
    const char *input_mixer;
    const char *output_mixer;
};

const direction_case direction_cases[] = {
    {"output_only", {false, 0, true, 1}, "Virtual Sound Card", "HOLTEK USB PHONE"},
    {"input_only", {true, 1, false, 0}, "HOLTEK USB PHONE", "Virtual Sound Card"},
    {"output_only_with_the_handsets_wave_in", {false, 0, true, 0, 1}, "HOLTEK USB PHONE", "Virtual Sound Card"},
    {"input_only_with_the_handsets_wave_out", {true, 0, false, 0, 1}, "Virtual Sound Card", "HOLTEK USB PHONE"},
    {"output_on_the_sound_mapper", {true, 1, true, WAVE_MAPPER}, "HOLTEK USB PHONE", "Virtual Sound Card"},
    {"input_on_the_sound_mapper", {true, WAVE_MAPPER, true, 1}, "Virtual Sound Card", "HOLTEK USB PHONE"},
};

class MixerDirections : public testing::TestWithParam<direction_case> {};

TEST_P(MixerDirections, open_the_mixer_of_each_sides_device)
{
    const direction_case &c = GetParam();
    virtual_system sound;
    registered_stream stream(c.devices);
    mixer_ptr mixer(phone_mixer_create(stream.stream()));
    ASSERT_NE(mixer, nullptr);
    // Mixer index 0 is the input side and 1 the output side, whichever of them the stream uses.
    EXPECT_STREQ(mixer->operations.mixer_name(mixer.get(), 0), c.input_mixer);
    EXPECT_STREQ(mixer->operations.mixer_name(mixer.get(), 1), c.output_mixer);
}

INSTANTIATE_TEST_SUITE_P(Streams, MixerDirections, testing::ValuesIn(direction_cases),
                         [](const testing::TestParamInfo<direction_case> &info) { return info.param.name; });

// A system without a wave-in mixer refuses even a playback stream: its input side is looked up
// as wave-in device 0.
TEST(MixerCreation, needs_a_mixer_for_wave_in_device_0_even_for_an_output_stream)
{
    virtual_system sound;
    // Only device 0's mixer fails. The stream plays on device 1, whose mixer still works, so the
    // refusal can come only from the unused input side.
    sound.set_mixer_fault(other_card_mixer, mixer_fault::lookup, true);
    registered_stream stream({false, 0, true, 1});
    EXPECT_EQ(phone_mixer_create(stream.stream()), nullptr);
}

// The mixer works on its own handles: the stream may go once it is made.
TEST(MixerCreation, keeps_working_after_its_stream_is_gone)
{
    virtual_system sound;
    // Declared outside the block so that it outlives the stream, which is destroyed at the closing
    // brace.
    mixer_ptr mixer;
    {
        registered_stream stream(handset_duplex());
        mixer.reset(phone_mixer_create(stream.stream()));
    }
    ASSERT_NE(mixer, nullptr);
    // Checks both directions after the stream has gone: a level set in the sound system is read
    // through the mixer, then one set through the mixer is read back. The end values 65535 and 0
    // map to exactly 1.0 and 0.0, so no tolerance is needed.
    sound.set_control_value(handset_mixer_id, speaker_volume_id, 65535);
    EXPECT_EQ(phone_mixer_get_speaker_volume(mixer.get()), 1.0f);
    phone_mixer_set_wave_volume(mixer.get(), 0.0f);
    EXPECT_EQ(sound.control_value(handset_mixer_id, wave_volume_id), 0u);
}

} // namespace
