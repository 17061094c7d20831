// The operations of a mixer on the handset, and the guarded functions in front of them, against
// the control values the virtual sound system holds.
#include "mixer_test_support.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Each test gets its own virtual sound system, a stream registered on the handset for both
// directions and a mixer made from that stream. Several tests count on volume controls that start
// at 32768, so an unchanged 32768 means that nothing was written.
class HandsetMixerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The mixer is made here and not in a member initializer, because a failed ASSERT in SetUp
        // keeps the test body from running with a null mixer.
        mixer_.reset(phone_mixer_create(stream_.stream()));
        ASSERT_NE(mixer_, nullptr);
    }

    phone_mixer *mixer() { return mixer_.get(); }
    // Asks the virtual sound system itself and not the mixer, so a write is checked without
    // relying on the mixer's own read path.
    uint32_t raw(uint32_t control_id) const { return sound_.control_value(handset_mixer_id, control_id); }

    // The order of these members matters: they are destroyed in reverse, so the mixer goes first,
    // while its stream and the sound system still exist.
    virtual_system sound_;
    registered_stream stream_{handset_duplex()};
    mixer_ptr mixer_;
};

struct write_case {
    const char *name;
    float fraction;
    uint32_t stored;
};

// The stored value is fraction * 65535 cut to an integer. 0.5 gives 32767.5 and stores 32767, not
// 32768. 2.0 gives 131070, which is 0x1FFFE, and its low 16 bits are 0xFFFE, or 65534: a fraction
// above one wraps and is not clamped.
const write_case write_cases[] = {
    {"one", 1.0f, 65535},
    {"zero", 0.0f, 0},
    {"half_is_truncated", 0.5f, 32767},
    // The float nearest to 1/65535 lies just below it.
    {"nearest_to_one_step_is_truncated", static_cast<float>(1.0 / 65535.0), 0},
    {"two_keeps_the_low_16_bits", 2.0f, 65534},
};

class VolumeWrites : public HandsetMixerTest, public testing::WithParamInterface<write_case> {};

TEST_P(VolumeWrites, store_the_truncated_product_in_each_volume_control)
{
    const write_case &c = GetParam();
    phone_mixer_set_speaker_volume(mixer(), c.fraction);
    phone_mixer_set_wave_volume(mixer(), c.fraction);
    // This slot and the wave setter above are both checked through the wave control, since output
    // source 0 is the wave line.
    mixer()->operations.set_output_source_volume(mixer(), 0, c.fraction);
    EXPECT_EQ(raw(speaker_volume_id), c.stored);
    EXPECT_EQ(raw(wave_volume_id), c.stored);
    // The input volume has no control of its own: it goes to the selected recording source, which
    // is the microphone while the selector is untouched.
    phone_mixer_set_input_volume(mixer(), c.fraction);
    EXPECT_EQ(raw(microphone_volume_id), c.stored);
}

// The case names become parts of the test names, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fractions, VolumeWrites, testing::ValuesIn(write_cases),
                         [](const testing::TestParamInfo<write_case> &info) { return info.param.name; });

struct read_case {
    uint32_t raw;
    float fraction;
};

class VolumeReads : public HandsetMixerTest, public testing::WithParamInterface<read_case> {};

// The fractions are compared exactly, with no tolerance, so a change in how the division is
// rounded shows up here. For example, 32768 / 65535 is slightly more than one half and must come
// back as 0.50000763f.
TEST_P(VolumeReads, give_the_raw_value_over_65535_in_single_precision)
{
    const read_case &c = GetParam();
    for (uint32_t control : {speaker_volume_id, wave_volume_id, microphone_volume_id})
        sound_.set_control_value(handset_mixer_id, control, c.raw);
    EXPECT_EQ(phone_mixer_get_speaker_volume(mixer()), c.fraction);
    EXPECT_EQ(phone_mixer_get_wave_volume(mixer()), c.fraction);
    EXPECT_EQ(mixer()->operations.get_output_source_volume(mixer(), 0), c.fraction);
    EXPECT_EQ(phone_mixer_get_input_volume(mixer()), c.fraction);
}

INSTANTIATE_TEST_SUITE_P(RawValues, VolumeReads,
                         testing::Values(read_case{65535, 1.0f}, read_case{32768, 0.50000763f}, read_case{0, 0.0f},
                                         read_case{1, 1.5259022e-05f}));

// A getter reports a failing control as -1.0, which no raw value can produce, since raw values
// read as 0.0 to 1.0. The setter returns nothing, so its failure shows only in the stored value.
TEST_F(HandsetMixerTest, a_control_that_fails_reads_as_minus_one_and_is_not_written)
{
    for (uint32_t control : {speaker_volume_id, wave_volume_id, microphone_volume_id})
        sound_.set_control_fault(handset_mixer_id, control, control_fault::details, true);
    EXPECT_EQ(phone_mixer_get_speaker_volume(mixer()), -1.0f);
    EXPECT_EQ(phone_mixer_get_wave_volume(mixer()), -1.0f);
    EXPECT_EQ(phone_mixer_get_input_volume(mixer()), -1.0f);
    phone_mixer_set_speaker_volume(mixer(), 1.0f);
    // The same write made directly, below the mixer's slots, to show that the access function
    // itself reports the failure.
    EXPECT_EQ(volume_control_access(*mixer()->platform->layer, mixer()->platform->out_mixer, speaker_volume_id, 1.0f), -1.0f);
    for (uint32_t control : {speaker_volume_id, wave_volume_id, microphone_volume_id})
        sound_.set_control_fault(handset_mixer_id, control, control_fault::details, false);
    // Either write of 1.0 would have stored 65535; the starting value shows that neither arrived.
    EXPECT_EQ(raw(speaker_volume_id), 32768u);
}

// A last argument of -1.0 asks for a read, and 0.5 for a write. With a mixer handle of 0 both give
// -1.0. The final call is the counterpart with a real handle: a successful write gives 0.0, not
// the fraction written.
TEST_F(HandsetMixerTest, control_access_without_a_mixer_handle_fails_both_ways)
{
    EXPECT_EQ(volume_control_access(*mixer()->platform->layer, 0, speaker_volume_id, -1.0f), -1.0f);
    EXPECT_EQ(volume_control_access(*mixer()->platform->layer, 0, speaker_volume_id, 0.5f), -1.0f);
    EXPECT_EQ(volume_control_access(*mixer()->platform->layer, mixer()->platform->out_mixer, speaker_volume_id, 0.5f), 0.0f);
}

TEST_F(HandsetMixerTest, output_source_volumes_outside_the_list_fail_and_write_nothing)
{
    // There is one output source, so -1 and 1 are the indices just outside the list on either
    // side. The write passes 0.0, which would turn the stored 32768 into 0 if an index were let
    // through.
    for (int index : {-1, 1}) {
        EXPECT_EQ(mixer()->operations.get_output_source_volume(mixer(), index), -1.0f) << index;
        mixer()->operations.set_output_source_volume(mixer(), index, 0.0f);
    }
    EXPECT_EQ(raw(wave_volume_id), 32768u);
}

// The recording selector's values, one per item (microphone, line in), and the source they select.
struct selection_case {
    const char *name;
    std::vector<uint32_t> values;
    int source;
    // The volume control that input volume calls must reach while this source is selected.
    uint32_t volume_control;
};

// The first item that is on decides the source: {0, 1} gives source 1 and {1, 1} gives source 0.
// With no item on, the result falls back to source 0 and is not an error, so the input volume
// still has a control to act on.
const selection_case selection_cases[] = {
    {"microphone", {1, 0}, 0, microphone_volume_id},
    {"line_in", {0, 1}, 1, line_in_volume_id},
    {"none_counts_as_the_first_item", {0, 0}, 0, microphone_volume_id},
    {"several_on_gives_the_first", {1, 1}, 0, microphone_volume_id},
};

class InputSelection : public HandsetMixerTest, public testing::WithParamInterface<selection_case> {};

TEST_P(InputSelection, input_volume_follows_the_selected_source)
{
    const selection_case &c = GetParam();
    sound_.set_control_values(handset_mixer_id, recording_mux_id, c.values);
    EXPECT_EQ(mixer()->operations.get_input_source(mixer()), c.source);
    // Only the expected control is raised to 65535. The other stays at 32768, so reading 1.0
    // proves which of the two was used.
    sound_.set_control_value(handset_mixer_id, c.volume_control, 65535);
    EXPECT_EQ(phone_mixer_get_input_volume(mixer()), 1.0f);
    phone_mixer_set_input_volume(mixer(), 0.0f);
    EXPECT_EQ(raw(c.volume_control), 0u);
    // The write of 0.0 must leave the source that is not selected alone.
    const uint32_t other = c.volume_control == microphone_volume_id ? line_in_volume_id : microphone_volume_id;
    EXPECT_EQ(raw(other), 32768u);
}

INSTANTIATE_TEST_SUITE_P(SelectorValues, InputSelection, testing::ValuesIn(selection_cases),
                         [](const testing::TestParamInfo<selection_case> &info) { return info.param.name; });

// The whole value list is compared, because selecting a source must also switch the previous item
// off. Source 1 is selected first and source 0 after it, so each item is seen both on and off.
TEST_F(HandsetMixerTest, selecting_a_source_switches_on_its_item_alone)
{
    mixer()->operations.select_input_source(mixer(), 1);
    EXPECT_EQ(sound_.control_values(handset_mixer_id, recording_mux_id), (std::vector<uint32_t>{0, 1}));
    mixer()->operations.select_input_source(mixer(), 0);
    EXPECT_EQ(sound_.control_values(handset_mixer_id, recording_mux_id), (std::vector<uint32_t>{1, 0}));
    // With two sources, -1 and 2 lie just outside the list. Such an index must leave the selector
    // as it is, unlike a valid source that no item names, which switches every item off.
    for (int outside : {-1, 2}) {
        mixer()->operations.select_input_source(mixer(), outside);
        EXPECT_EQ(sound_.control_values(handset_mixer_id, recording_mux_id), (std::vector<uint32_t>{1, 0}));
    }
}

TEST_F(HandsetMixerTest, a_selector_that_cannot_be_read_gives_the_first_source)
{
    // The selector is set to line in before it fails, so the 0 expected below can come only from
    // the fallback and not from the stored values.
    sound_.set_control_values(handset_mixer_id, recording_mux_id, {0, 1});
    sound_.set_control_fault(handset_mixer_id, recording_mux_id, control_fault::details, true);
    EXPECT_EQ(mixer()->operations.get_input_source(mixer()), 0);
    // The microphone is set to 0 while line in keeps its 32768, so an input volume of 0.0 shows
    // that the fallback to the first source applies to volumes too.
    sound_.set_control_value(handset_mixer_id, microphone_volume_id, 0);
    EXPECT_EQ(phone_mixer_get_input_volume(mixer()), 0.0f);
    mixer()->operations.select_input_source(mixer(), 1);
    sound_.set_control_fault(handset_mixer_id, recording_mux_id, control_fault::details, false);
    EXPECT_EQ(sound_.control_values(handset_mixer_id, recording_mux_id), (std::vector<uint32_t>{0, 1}));
}

// Selector items name the lines they select; their order need not be the source lines' order.
struct item_mapping_case {
    const char *name;
    std::vector<uint32_t> item_lines; // param1 of each item
    std::vector<uint32_t> values;
    int source;                          // what get_input_source gives
    int selected;                        // the source then selected
    std::vector<uint32_t> values_after;  // the selector's values after selecting it
};

// In the first case, item 0 is on and names line in, which is source 1. Selecting source 0, the
// microphone, must then switch on item 1, giving {0, 1}. Treating item numbers as source numbers
// would give 0 and {1, 0} instead.
const item_mapping_case item_mapping_cases[] = {
    {"items_in_reverse_order", {line_in_line, microphone_line}, {1, 0}, 1, 0, {0, 1}},
    // An item naming a line outside the recording destination gives its own list index; a
    // source that no item names is selected by switching every item off.
    {"item_naming_no_source_line", {microphone_line, wave_line}, {0, 1}, 1, 1, {0, 0}},
};

// Does not build on HandsetMixerTest, because the description has to be edited before the virtual
// sound system is made from it.
class SelectorItems : public testing::TestWithParam<item_mapping_case> {};

TEST_P(SelectorItems, are_matched_to_source_lines_by_line_id)
{
    const item_mapping_case &c = GetParam();
    json description = builtin_description();
    // A reference into the description, so the edits below change the document itself; they must
    // all be done before it is dumped to text for the sound system.
    json &mux = control_of(destination_of(handset_mixer(description), "wave_in"), recording_mux_id);
    mux["items"] = json::array();
    for (uint32_t line : c.item_lines)
        mux["items"].push_back({{"param1", line}});
    mux["value"] = c.values;
    // Declared in the same order as the members of HandsetMixerTest, so that the mixer is again
    // destroyed before the stream and the sound system.
    virtual_system sound(description.dump());
    registered_stream stream(handset_duplex());
    mixer_ptr mixer(phone_mixer_create(stream.stream()));
    ASSERT_NE(mixer, nullptr);

    EXPECT_EQ(mixer->operations.get_input_source(mixer.get()), c.source);
    mixer->operations.select_input_source(mixer.get(), c.selected);
    EXPECT_EQ(sound.control_values(handset_mixer_id, recording_mux_id), c.values_after);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, SelectorItems, testing::ValuesIn(item_mapping_cases),
                         [](const testing::TestParamInfo<item_mapping_case> &info) { return info.param.name; });

TEST_F(HandsetMixerTest, mute_values_pass_through_unchanged)
{
    // The 2 shows that the value is not reduced to a flag of 0 or 1. The 0 comes last, so it has
    // to replace a nonzero value to pass.
    for (int value : {1, 2, 0}) {
        phone_mixer_set_mute(mixer(), value);
        EXPECT_EQ(raw(speaker_mute_id), static_cast<uint32_t>(value));
        EXPECT_EQ(phone_mixer_get_mute(mixer()), value);
    }
    // The slot gives 0 for success; the guarded function's result is not looked at in these tests.
    EXPECT_EQ(mixer()->operations.set_mute(mixer(), 1), 0);
}

// The mute control is looked up at each use: a control that stops answering after the mixer
// was made reads as not muted and is not written.
TEST_F(HandsetMixerTest, mute_is_looked_up_anew_at_each_use)
{
    sound_.set_control_value(handset_mixer_id, speaker_mute_id, 1);
    EXPECT_EQ(phone_mixer_get_mute(mixer()), 1);
    // The control still holds 1, so the 0 read next comes from the failed lookup and not from a
    // stored value.
    sound_.set_control_fault(handset_mixer_id, speaker_mute_id, control_fault::query, true);
    EXPECT_EQ(phone_mixer_get_mute(mixer()), 0);
    EXPECT_NE(mixer()->operations.set_mute(mixer(), 0), 0);
    sound_.set_control_fault(handset_mixer_id, speaker_mute_id, control_fault::query, false);
    // The attempt to write 0 failed with a nonzero result, and the 1 from the start is still
    // there.
    EXPECT_EQ(raw(speaker_mute_id), 1u);
}

TEST_F(HandsetMixerTest, counts_and_names_describe_the_mixers_and_their_lines)
{
    phone_mixer_operations &slots = mixer()->operations;
    EXPECT_EQ(slots.mixer_count(mixer()), 2);
    const char *input_name = slots.mixer_name(mixer(), 0);
    EXPECT_STREQ(input_name, "HOLTEK USB PHONE");
    // EXPECT_EQ on two char pointers compares the addresses and not the text, so this holds only
    // if the second call returns the same buffer as the first.
    EXPECT_EQ(slots.mixer_name(mixer(), 0), input_name) << "the name is fetched once and kept";
    // A name index equal to the count is already outside the list and gives null; the line names
    // below keep the same rule.
    EXPECT_EQ(slots.mixer_name(mixer(), 2), nullptr);
    EXPECT_EQ(slots.has_wave_volume(mixer()), 1);
    EXPECT_EQ(slots.input_source_count(mixer()), 2);
    EXPECT_STREQ(slots.input_source_name(mixer(), 0), "Microphone");
    EXPECT_STREQ(slots.input_source_name(mixer(), 1), "Line In");
    EXPECT_EQ(slots.input_source_name(mixer(), 2), nullptr);
    EXPECT_EQ(slots.output_source_count(mixer()), 1);
    EXPECT_STREQ(slots.output_source_name(mixer(), 0), "Wave");
    EXPECT_EQ(slots.output_source_name(mixer(), -1), nullptr);
}

// A copy of a real mixer without the signature: the guarded functions refuse it although its
// slots and handles would work.
TEST_F(HandsetMixerTest, a_record_without_the_signature_is_refused)
{
    sound_.set_control_value(handset_mixer_id, speaker_mute_id, 1);
    // The copy shares its platform with the real mixer, so without the signature check its calls
    // would reach the real controls, and destroying it would close the real mixer's devices.
    phone_mixer impostor = *mixer();
    impostor.signature = 0;
    EXPECT_EQ(phone_mixer_check(&impostor), nullptr);
    EXPECT_EQ(phone_mixer_check(nullptr), nullptr);
    EXPECT_EQ(phone_mixer_check(mixer()), mixer());

    // A refused record reads as 0.0, not as the -1.0 of a failing control. The real controls stand
    // at 32768, about 0.5, so 0.0 also shows that they were not read.
    EXPECT_EQ(phone_mixer_get_speaker_volume(&impostor), 0.0f);
    EXPECT_EQ(phone_mixer_get_wave_volume(&impostor), 0.0f);
    EXPECT_EQ(phone_mixer_get_input_volume(&impostor), 0.0f);
    EXPECT_EQ(phone_mixer_get_mute(&impostor), 0);
    // Each value written here differs from what its control holds, so any setter that got through
    // would change one of the four raw values checked below.
    phone_mixer_set_speaker_volume(&impostor, 0.0f);
    phone_mixer_set_wave_volume(&impostor, 0.0f);
    phone_mixer_set_input_volume(&impostor, 0.0f);
    phone_mixer_set_mute(&impostor, 0);
    EXPECT_EQ(raw(speaker_volume_id), 32768u);
    EXPECT_EQ(raw(wave_volume_id), 32768u);
    EXPECT_EQ(raw(microphone_volume_id), 32768u);
    EXPECT_EQ(raw(speaker_mute_id), 1u);

    // Destroying it does nothing: the real mixer's devices stay open.
    phone_mixer_destroy(&impostor);
    phone_mixer_destroy(nullptr);
    // The real mixer still reads its mute control, so the shared handles survived the two calls to
    // destroy.
    EXPECT_EQ(phone_mixer_get_mute(mixer()), 1);
}

// A stream that is on no layer: every slot keeps its default.
TEST(MixerDefaults, a_stream_not_on_the_layer_gives_a_mixer_of_defaults)
{
    virtual_system sound;
    // The address of a plain int serves as the stream; what matters is only that it was never
    // registered.
    int unregistered = 0;
    mixer_ptr mixer(phone_mixer_create(&unregistered));
    ASSERT_NE(mixer, nullptr);
    // Creation still succeeds: the result is a usable record without a platform, and its slots can
    // be called without checking for one.
    EXPECT_EQ(mixer->platform, nullptr);
    phone_mixer *m = mixer.get();
    const phone_mixer_operations &slots = m->operations;

    EXPECT_EQ(slots.close_mixers(m), 0);
    EXPECT_EQ(slots.mixer_count(m), 0);
    EXPECT_EQ(slots.mixer_name(m, 0), nullptr);
    EXPECT_EQ(slots.get_speaker_volume(m), 0.0f);
    EXPECT_EQ(slots.has_wave_volume(m), 0);
    EXPECT_EQ(slots.get_wave_volume(m), 0.0f);
    EXPECT_EQ(slots.output_source_count(m), 0);
    EXPECT_EQ(slots.output_source_name(m, 0), nullptr);
    EXPECT_EQ(slots.get_output_source_volume(m, 0), 0.0f);
    EXPECT_EQ(slots.input_source_count(m), 0);
    EXPECT_EQ(slots.input_source_name(m, 0), nullptr);
    // The default for the selected source is -1, meaning none, whereas a handset mixer whose
    // selector cannot be read gives 0.
    EXPECT_EQ(slots.get_input_source(m), -1);
    EXPECT_EQ(slots.get_input_volume(m), 0.0f);
    EXPECT_EQ(slots.spare_query_1(m), 0);
    EXPECT_EQ(slots.spare_get_1(m), 0.0f);
    EXPECT_EQ(slots.spare_query_2(m), 0);
    EXPECT_EQ(slots.spare_get_2(m), 0.0f);
    EXPECT_EQ(slots.get_mute(m), 0);
    // The default reports success although there is no control to write.
    EXPECT_EQ(slots.set_mute(m, 1), 0);
    // The volumes passed are 0.0, so a default that reached a control would change its 32768. Both
    // mixers are checked below, as a stray write could land on either card.
    slots.set_speaker_volume(m, 0.0f);
    slots.set_wave_volume(m, 0.0f);
    slots.set_output_source_volume(m, 0, 0.0f);
    slots.select_input_source(m, 1);
    slots.set_input_volume(m, 0.0f);
    slots.spare_set_1(m);
    slots.spare_set_2(m);
    EXPECT_EQ(sound.control_value(handset_mixer_id, speaker_volume_id), 32768u);
    EXPECT_EQ(sound.control_value(other_card_mixer, speaker_volume_id), 32768u);
}

// Closing the mixers leaves a record whose slots are the defaults again, never a slot that
// reaches freed state.
TEST_F(HandsetMixerTest, closing_the_mixers_brings_the_defaults_back)
{
    // The handle has to be copied out first, because closing the mixers clears the platform that
    // holds it.
    const sound_mixer_handle out_mixer = mixer()->platform->out_mixer;
    EXPECT_EQ(mixer()->operations.close_mixers(mixer()), 0);
    EXPECT_EQ(mixer()->platform, nullptr);
    // Closing a handle a second time must fail; a result of 0 would mean that the handle was still
    // open. The fixture destroys the record afterwards, so destroying must also work once the
    // mixers are closed.
    EXPECT_NE(virtual_system::layer()->mixer_close(out_mixer), 0) << "the output mixer was left open";
    EXPECT_EQ(phone_mixer_get_speaker_volume(mixer()), 0.0f);
    EXPECT_EQ(mixer()->operations.mixer_count(mixer()), 0);
}


// A mixer keeps the layer it was made on: a sound system chosen anew by a later engine start
// never receives the mixer's handles, and closing the mixer closes them where they were opened.
TEST_F(HandsetMixerTest, keeps_its_layer_when_the_sound_system_setting_changes)
{
    const sound_mixer_handle out_mixer = mixer()->platform->out_mixer;
    const sound_mixer_handle in_mixer = mixer()->platform->in_mixer;
    // 13107 is exactly one fifth of 65535, hence the 0.2 expected below. It is not the starting
    // value, so the read has to reach this control.
    sound_.set_control_value(handset_mixer_id, speaker_volume_id, 13107);
    // Holding the layer here keeps it alive after the mixer is gone, so it can still be asked
    // about the two handles at the end.
    const std::shared_ptr<sound_layer> layer = virtual_system::layer();

    setenv("PHONEAUD_SOUND_SYSTEM", "no-such-sound-system", 1);
    EXPECT_FLOAT_EQ(phone_mixer_get_speaker_volume(mixer()), 0.2f);
    phone_mixer_set_speaker_volume(mixer(), 1.0f);
    EXPECT_EQ(raw(speaker_volume_id), 65535u);
    mixer_.reset();
    // The environment belongs to the whole process, so the setting goes back to the virtual system
    // for the tests that follow. The checks before it are EXPECTs, which do not leave the test
    // early and skip this line.
    setenv("PHONEAUD_SOUND_SYSTEM", "virtual", 1);

    EXPECT_NE(layer->mixer_close(out_mixer), 0) << "the output mixer was left open";
    EXPECT_NE(layer->mixer_close(in_mixer), 0) << "the input mixer was left open";
}

} // namespace
