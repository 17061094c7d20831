// The volume and mute exports on the virtual handset, with no monitor thread: their round trips
// through the mixer, their results without a context, a pointer or a mixer.
#include "sound/virtual/virtual_builtin_description.h"
#include "volume_test_support.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace {

using json = nlohmann::json;

// One row of the phone volume round trip: what the host sets, what the mixer's two controls must
// then hold, and what reading them back returns.
struct phone_volume_case {
    const char *name;
    uint32_t speaker_set;
    uint32_t wave_set;
    // The stored columns serve twice, as the raw control values and as the numbers GetPhoneVolume
    // hands back, so reading must lose nothing more than setting did.
    uint32_t speaker_stored;
    uint32_t wave_stored;
    // Only the read's result varies by row; setting must give PHONE_OK in each of them.
    int get_result;
};

// Setting may lose one step: 100 is stored as 99, and 32768 as 32767, the same as 32767 itself.
// Values above 65535 are capped, so 65536 and the unsigned form of -1, 4294967295, both end at
// 65535.
const phone_volume_case phone_volume_cases[] = {
    {"one_hundred_is_stored_as_99", 100, 100, 99, 99, PHONE_OK},
    {"above_the_maximum_is_the_maximum", 65536, 32767, 65535, 32767, PHONE_OK},
    {"minus_one_as_unsigned_is_the_maximum", static_cast<uint32_t>(-1), 32768, 65535, 32767, PHONE_OK},
    {"a_zero_volume_reads_as_a_failure", 65535, 0, 65535, 0, PHONE_ERROR_FAILED},
};

// GoogleTest builds a new fixture for each row, so the volumes one row leaves behind do not reach
// the next.
class PhoneVolumeRoundTrip : public VolumeModuleTest, public testing::WithParamInterface<phone_volume_case> {};

TEST_P(PhoneVolumeRoundTrip, stores_and_reads_back_both_volumes)
{
    const phone_volume_case &c = GetParam();
    EXPECT_EQ(SetPhoneVolume(c.speaker_set, c.wave_set), PHONE_OK);
    EXPECT_EQ(sound_.control_value(handset_mixer, speaker_volume_id), c.speaker_stored);
    EXPECT_EQ(sound_.control_value(handset_mixer, wave_volume_id), c.wave_stored);

    // 12345 is no row's expected value, so an output left unwritten shows up. This matters most in
    // the zero row, where the call returns a failure and must still fill in 65535 and 0.
    int32_t speaker = 12345;
    int32_t wave = 12345;
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), c.get_result);
    EXPECT_EQ(speaker, static_cast<int32_t>(c.speaker_stored));
    EXPECT_EQ(wave, static_cast<int32_t>(c.wave_stored));
    EXPECT_EQ(state(), phone_state::idle);

    // The arguments are swapped so that values left by SetPhoneVolume cannot pass for a new write.
    // In the second row the controls go from 65535 and 32767 to 32767 and 65535. The first
    // argument goes to the speaker here too.
    EXPECT_EQ(SetDefaultAudioVolum(c.wave_set, c.speaker_set), PHONE_OK);
    EXPECT_EQ(sound_.control_value(handset_mixer, speaker_volume_id), c.wave_stored);
    EXPECT_EQ(sound_.control_value(handset_mixer, wave_volume_id), c.speaker_stored);
}

// The row's name becomes the end of the test's name, so it must be unique in its table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Volumes, PhoneVolumeRoundTrip, testing::ValuesIn(phone_volume_cases),
                         [](const testing::TestParamInfo<phone_volume_case> &info) { return info.param.name; });

// There is no result column, because a microphone volume of 0 is read with PHONE_OK, unlike a wave
// volume of 0 in the phone's table.
struct mic_volume_case {
    const char *name;
    uint32_t set;
    uint32_t stored;
};

const mic_volume_case mic_volume_cases[] = {
    {"the_maximum", 65535, 65535},
    {"minus_one_as_unsigned_is_the_maximum", static_cast<uint32_t>(-1), 65535},
    {"one_hundred_is_stored_as_99", 100, 99},
    {"zero_reads_as_success", 0, 0},
};

class MicVolumeRoundTrip : public VolumeModuleTest, public testing::WithParamInterface<mic_volume_case> {};

TEST_P(MicVolumeRoundTrip, sets_the_selected_source_of_the_handsets_wave_in_device)
{
    const mic_volume_case &c = GetParam();
    EXPECT_EQ(SetMicVolume(c.set), PHONE_OK);
    EXPECT_EQ(sound_.control_value(handset_mixer, microphone_volume_id), c.stored);
    // 32768 is the control's starting value, so a write sent to the other card's microphone would
    // show here.
    EXPECT_EQ(sound_.control_value(other_card_mixer, microphone_volume_id), 32768u) << "wave-in device 0 is not the handset";
    int32_t read = 12345;
    EXPECT_EQ(GetMicVolume(&read), PHONE_OK);
    EXPECT_EQ(read, static_cast<int32_t>(c.stored));
}

INSTANTIATE_TEST_SUITE_P(Volumes, MicVolumeRoundTrip, testing::ValuesIn(mic_volume_cases),
                         [](const testing::TestParamInfo<mic_volume_case> &info) { return info.param.name; });

TEST_F(VolumeModuleTest, a_volume_of_another_process_is_read_as_the_mixer_holds_it)
{
    // Both values are put straight into the mixer, past the loss that setting brings. 32768 must
    // come back whole, although SetPhoneVolume would have stored it as 32767, and 1 must not drop
    // to 0.
    sound_.set_control_value(handset_mixer, speaker_volume_id, 1);
    sound_.set_control_value(handset_mixer, wave_volume_id, 32768);
    int32_t speaker = 0;
    int32_t wave = 0;
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK);
    EXPECT_EQ(speaker, 1);
    EXPECT_EQ(wave, 32768);
}

TEST_F(VolumeModuleTest, mute_writes_the_hosts_value_unchanged)
{
    // 2 shows that the value is not reduced to a flag on its way in or out. 0 comes last, so it
    // has to replace a value that is not 0.
    for (int value : {1, 2, 0}) {
        MutePhone(value);
        EXPECT_EQ(sound_.control_value(handset_mixer, speaker_mute_id), static_cast<uint32_t>(value));
        EXPECT_EQ(GetPhoneMute(), value);
    }
    EXPECT_EQ(state(), phone_state::idle);
}

TEST_F(VolumeModuleTest, a_failed_mute_read_gives_0)
{
    sound_.set_control_value(handset_mixer, speaker_mute_id, 1);
    // The control holds 1, so the 0 comes from the failed read. A host cannot tell it from an
    // unmuted phone; only a missing mixer gives PHONE_ERROR_FAILED.
    sound_.set_control_fault(handset_mixer, speaker_mute_id, control_fault::details, true);
    EXPECT_EQ(GetPhoneMute(), 0);
}

TEST_F(VolumeModuleTest, null_pointers_are_refused_and_nothing_is_written)
{
    // The same variable takes the valid place in both calls: one null pointer must keep the other
    // output from being written too.
    int32_t untouched = 7;
    EXPECT_EQ(GetPhoneVolume(nullptr, &untouched), PHONE_ERROR_FAILED);
    EXPECT_EQ(GetPhoneVolume(&untouched, nullptr), PHONE_ERROR_FAILED);
    EXPECT_EQ(GetMicVolume(nullptr), PHONE_ERROR_FAILED);
    EXPECT_EQ(untouched, 7);
}

// A volume that cannot be read is reported as a failure, with the failure value in its variable.
TEST_F(VolumeModuleTest, a_failed_read_returns_minus_one_with_the_failure_value)
{
    // Only the wave control fails, so the speaker is still read and handed out as 32768 beside the
    // failure. The result covers the pair and does not say which volume is missing.
    sound_.set_control_fault(handset_mixer, wave_volume_id, control_fault::details, true);
    sound_.set_control_fault(handset_mixer, microphone_volume_id, control_fault::details, true);
    int32_t speaker = 0;
    int32_t wave = 0;
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_ERROR_FAILED);
    EXPECT_EQ(speaker, 32768);
    EXPECT_EQ(wave, failure_value);
    int32_t microphone = 0;
    EXPECT_EQ(GetMicVolume(&microphone), PHONE_ERROR_FAILED);
    EXPECT_EQ(microphone, failure_value);
}

json without_wave_out_devices()
{
    // Wave-out devices are named in three places: the device list, each mixer and the preferred
    // devices. All three are emptied so that nothing refers to a device that is gone.
    json description = json::parse(virtual_builtin_description_json());
    description["wave_out"] = json::array();
    for (json &mixer : description["mixers"])
        mixer["wave_out"] = json::array();
    description["preferred"].erase("wave_out");
    return description;
}

// The handset's mixer serves its wave-out device alone: its wave-in device has no mixer.
json without_the_handsets_wave_in_mixer()
{
    json description = json::parse(virtual_builtin_description_json());
    // The mixer's id is used as its index in the array, so this relies on the description listing
    // mixers in id order.
    description["mixers"][handset_mixer]["wave_in"] = json::array();
    return description;
}

// Every way of ending without a mixer: the calls report it and change nothing.
struct no_mixer_case {
    const char *name;
    // Runs inside the test, after the fixture has made its context, so the mixer is lost under a
    // module that already exists. A plain function pointer is enough because the lambdas capture
    // nothing.
    void (*arrange)(virtual_system &sound);
};

// In the second row the handset's wave-out device keeps its mixer, yet the speaker, wave and mute
// calls must fail as well.
const no_mixer_case no_mixer_cases[] = {
    {"no_output_device", [](virtual_system &sound) { sound.write_description(without_wave_out_devices().dump()); }},
    {"no_wave_in_mixer", [](virtual_system &sound) { sound.write_description(without_the_handsets_wave_in_mixer().dump()); }},
    {"handset_mixer_does_not_open",
     [](virtual_system &sound) { sound.set_mixer_fault(handset_mixer, mixer_fault::open, true); }},
};

class WithoutAMixer : public VolumeModuleTest, public testing::WithParamInterface<no_mixer_case> {};

TEST_P(WithoutAMixer, the_calls_fail_and_change_nothing)
{
    // MutePhone returns nothing, so its failure can only be seen in the control: starting from 1,
    // a MutePhone(0) that got through would leave 0.
    sound_.set_control_value(handset_mixer, speaker_mute_id, 1);
    GetParam().arrange(sound_);

    EXPECT_EQ(GetPhoneMute(), PHONE_ERROR_FAILED);
    // The outputs start at 0, so failure_value proves that they are written even when no mixer is
    // found.
    int32_t speaker = 0;
    int32_t wave = 0;
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_ERROR_FAILED);
    EXPECT_EQ(speaker, failure_value);
    EXPECT_EQ(wave, failure_value);
    int32_t microphone = 0;
    EXPECT_EQ(GetMicVolume(&microphone), PHONE_ERROR_FAILED);
    EXPECT_EQ(microphone, failure_value);

    EXPECT_EQ(SetPhoneVolume(1000, 1000), PHONE_ERROR_FAILED);
    EXPECT_EQ(SetDefaultAudioVolum(1000, 1000), PHONE_ERROR_FAILED);
    EXPECT_EQ(SetMicVolume(1000), PHONE_ERROR_FAILED);
    MutePhone(0);
    EXPECT_EQ(state(), phone_state::idle);

    // The controls are compared after the arranged description is removed. Each volume must still
    // be at its initial 32768 and the mute at the 1 set above, so no 1000 and no 0 was written.
    sound_.remove_description();
    EXPECT_EQ(sound_.control_value(handset_mixer, speaker_volume_id), 32768u);
    EXPECT_EQ(sound_.control_value(handset_mixer, wave_volume_id), 32768u);
    EXPECT_EQ(sound_.control_value(handset_mixer, microphone_volume_id), 32768u);
    EXPECT_EQ(sound_.control_value(other_card_mixer, microphone_volume_id), 32768u);
    EXPECT_EQ(sound_.control_value(handset_mixer, speaker_mute_id), 1u);
}

INSTANTIATE_TEST_SUITE_P(SoundSystems, WithoutAMixer, testing::ValuesIn(no_mixer_cases),
                         [](const testing::TestParamInfo<no_mixer_case> &info) { return info.param.name; });

// Without a context nothing touches the mixer.
TEST(VolumeExportsWithoutContext, give_their_fixed_results)
{
    // A bare virtual_system is used instead of the fixture, which would bring a module context
    // with it.
    virtual_system sound;
    sound.set_control_value(handset_mixer, speaker_mute_id, 1);
    int32_t speaker = 7;
    int32_t wave = 7;
    EXPECT_EQ(GetVolumeMax(), 65535);
    EXPECT_EQ(SetPhoneVolume(0, 0), PHONE_ERROR_STATE);
    EXPECT_EQ(SetDefaultAudioVolum(0, 0), PHONE_ERROR_STATE);
    EXPECT_EQ(SetMicVolume(0), PHONE_ERROR_STATE);
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_ERROR_STATE);
    EXPECT_EQ(GetPhoneVolume(nullptr, &wave), PHONE_ERROR_FAILED) << "the pointers are tested first";
    EXPECT_EQ(GetMicVolume(&speaker), PHONE_ERROR_STATE);
    EXPECT_EQ(GetMicVolume(nullptr), PHONE_ERROR_STATE) << "the context is tested first";
    // The control holds 1, so this 0 is a fixed answer and not a reading.
    EXPECT_EQ(GetPhoneMute(), 0);
    MutePhone(0);
    // Without a context the outputs keep their 7, whereas a missing mixer fills them with
    // failure_value.
    EXPECT_EQ(speaker, 7);
    EXPECT_EQ(wave, 7);
    EXPECT_EQ(sound.control_value(handset_mixer, speaker_volume_id), 32768u);
    EXPECT_EQ(sound.control_value(other_card_mixer, microphone_volume_id), 32768u);
    EXPECT_EQ(sound.control_value(handset_mixer, speaker_mute_id), 1u);
}

} // namespace
