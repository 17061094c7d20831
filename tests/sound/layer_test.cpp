// The virtual layer's wave devices, sound mapper and mixers over the built-in description, and
// each fault switched on and off while the layer runs.
#include "sound/virtual/virtual_layer.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Calls the virtual layer the way an application would and checks each answer against the built-in
// description or against the state held by virtual_system. The fixture pairs the two: a change
// made through the layer is read back from the system, and a change made in the system must show
// through the layer. A return of 0 means success, so refusals are checked as "not 0" without
// fixing the error code. Mixer calls need a handle from mixer_open first, while wave device calls
// work on a direction and an id. The last part runs one parameterized test over a table of faults,
// calling before, during and after each.
constexpr uint32_t card = 0, handset = 1; // wave ids and mixer ids of the built-in description
// These ids are meaningful only together with a mixer: both mixers answer to the same numbers, so
// control 1 of the handset and control 1 of the card are separate values.
constexpr uint32_t speaker_volume = 1, speaker_mute = 2, wave_volume = 3, recording_mux = 4, microphone_volume = 5,
                   line_volume = 6;

// googletest builds a new fixture for each test, so a preference, volume or fault changed in one
// test is set up anew for the next. Tests reach the layer through its calls and use the system to
// look behind it or to change state from outside.
class VirtualLayer : public testing::Test {
protected:
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed open
    // is therefore recorded and the test goes on with whatever handle the call left, 0 if it wrote
    // none.
    sound_mixer_handle open_mixer(uint32_t mixer_id)
    {
        sound_mixer_handle handle = 0;
        EXPECT_EQ(layer.mixer_open(mixer_id, 0, handle), 0);
        return handle;
    }

    uint32_t get_preferred(sound_direction direction)
    {
        // Neither device id equals this value, so a call that reports success without filling in
        // the id still fails the caller's comparison.
        uint32_t id = 0xDEAD;
        EXPECT_EQ(layer.preferred_device(direction, id), 0);
        return id;
    }

    // Keep the system declared before the layer: members are constructed in this order and
    // destroyed in reverse, so the system exists for the whole life of the layer.
    virtual_system sound;
    virtual_layer layer;
};

TEST_F(VirtualLayer, WaveDevicesHaveCapsAndEngineNames)
{
    // One row per direction and id. The product name is shared by the input and output of a pair,
    // whereas the engine name differs for each row and so also labels the failures.
    struct expected_device {
        sound_direction direction;
        uint32_t id;
        const char *name;
        const char *engine_name;
    };
    const expected_device devices[] = {
        {sound_direction::input, card, "Virtual Sound Card", "phoneaud_wave_in_0"},
        {sound_direction::input, handset, "HOLTEK USB PHONE", "phoneaud_wave_in_1"},
        {sound_direction::output, card, "Virtual Sound Card", "phoneaud_wave_out_0"},
        {sound_direction::output, handset, "HOLTEK USB PHONE", "phoneaud_wave_out_1"},
    };
    for (const expected_device &device : devices) {
        SCOPED_TRACE(device.engine_name);
        sound_wave_caps caps{};
        ASSERT_EQ(layer.wave_device_caps(device.direction, device.id, caps), 0);
        EXPECT_STREQ(caps.name, device.name);
        EXPECT_EQ(caps.channels, 2u);
        char engine_name[32];
        ASSERT_TRUE(layer.wave_device_engine_name(device.direction, device.id, engine_name, sizeof engine_name));
        EXPECT_STREQ(engine_name, device.engine_name);
        // Input names such as "phoneaud_wave_in_0" have 18 characters and need 19 bytes with the
        // terminating null; output names need 20. A buffer of 18 is thus one byte short for the
        // inputs, and the call must report failure rather than cut the name.
        char too_small[18];
        EXPECT_FALSE(layer.wave_device_engine_name(device.direction, device.id, too_small, sizeof too_small));
    }
    sound_wave_caps caps{};
    // Ids run from 0 to 1, so 2 is the first one past the end. The mapper's id is refused here as
    // well: capabilities are given for real devices only.
    EXPECT_NE(layer.wave_device_caps(sound_direction::output, 2, caps), 0);
    EXPECT_NE(layer.wave_device_caps(sound_direction::output, WAVE_MAPPER, caps), 0);
    char name[32];
    EXPECT_FALSE(layer.wave_device_engine_name(sound_direction::input, 2, name, sizeof name));
    // The device exists and the stated size would be enough, so the null buffer alone has to cause
    // the refusal.
    EXPECT_FALSE(layer.wave_device_engine_name(sound_direction::input, 0, nullptr, 32));
}

TEST_F(VirtualLayer, PreferredDevicesAreReadAndSetPerDirection)
{
    EXPECT_EQ(get_preferred(sound_direction::input), card);
    EXPECT_EQ(get_preferred(sound_direction::output), card);

    // Only the output preference is written through the layer. It must then show both in the layer
    // and in the system behind it, while the input stays on the card.
    ASSERT_EQ(layer.set_preferred_device(sound_direction::output, handset), 0);
    EXPECT_EQ(get_preferred(sound_direction::output), handset);
    EXPECT_EQ(get_preferred(sound_direction::input), card); // each direction has its own
    EXPECT_EQ(sound.preferred_device(sound_direction::output), handset);

    // The opposite path: the preference changes behind the layer's back, and the next query has to
    // return the new value and not one remembered from the start of the test.
    sound.set_preferred_device(sound_direction::input, handset);
    EXPECT_EQ(get_preferred(sound_direction::input), handset);
}

TEST_F(VirtualLayer, APreferenceForADeviceThatIsNotThereIsRefused)
{
    // One id just past the last device and the mapper's own id. The mapper resolves to the
    // preferred device, so it cannot itself be the preference.
    for (const uint32_t missing : {2u, WAVE_MAPPER}) {
        SCOPED_TRACE(missing);
        EXPECT_NE(layer.set_preferred_device(sound_direction::input, missing), 0);
    }
    // A refused call must leave the old preference in place, not merely return an error.
    EXPECT_EQ(get_preferred(sound_direction::input), card);
}

TEST_F(VirtualLayer, EachDevicePairHasItsOwnMixer)
{
    for (const uint32_t device : {card, handset})
        for (const uint32_t object : {MIXER_OBJECTF_WAVEIN, MIXER_OBJECTF_WAVEOUT}) {
            // Preset to a value that is no mixer id, so an output left unwritten cannot pass for a
            // match.
            uint32_t mixer_id = 0xDEAD;
            ASSERT_EQ(layer.mixer_get_id(device, object, mixer_id), 0);
            // Input and output of a pair lead to the same mixer, whose id equals the wave id: both
            // handset lookups give 1.
            EXPECT_EQ(mixer_id, device);
        }
    uint32_t mixer_id = 0;
    EXPECT_NE(layer.mixer_get_id(2, MIXER_OBJECTF_WAVEOUT, mixer_id), 0);
    // The lookup needs exactly one of the two object flags; neither and both together are refused,
    // even though the card exists.
    EXPECT_NE(layer.mixer_get_id(card, 0, mixer_id), 0);
    EXPECT_NE(layer.mixer_get_id(card, MIXER_OBJECTF_WAVEIN | MIXER_OBJECTF_WAVEOUT, mixer_id), 0);

    const sound_mixer_handle handle = open_mixer(handset);
    char name[sound_name_bytes];
    ASSERT_EQ(layer.mixer_product_name(handle, name), 0);
    EXPECT_STREQ(name, "HOLTEK USB PHONE");
    sound_mixer_handle unused = 0;
    EXPECT_NE(layer.mixer_open(2, 0, unused), 0);
}

TEST_F(VirtualLayer, MixerHandlesAreNeverReusedAndAClosedOneFailsEveryCall)
{
    const sound_mixer_handle first = open_mixer(handset);
    ASSERT_NE(first, 0u);
    ASSERT_EQ(layer.mixer_close(first), 0);
    // Opens the same mixer again right after closing it, the moment at which a reused handle
    // number would be most likely to appear.
    const sound_mixer_handle second = open_mixer(handset);
    EXPECT_NE(second, first);
    const sound_mixer_handle other = open_mixer(card);
    EXPECT_NE(other, second);

    // Three kinds of bad handle: one that was closed, zero, and a number far above those handed
    // out in this test. Two mixers are open meanwhile, so a call that ignored its handle and used
    // some open mixer would succeed and be caught.
    for (const sound_mixer_handle stale : {first, sound_mixer_handle{0}, other + 1000}) {
        char name[sound_name_bytes];
        EXPECT_NE(layer.mixer_product_name(stale, name), 0);
        sound_line line{};
        // The remaining arguments of each call are ones that work with a good handle, such as this
        // line type, so the handle is the only reason left for failing.
        line.component_type = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        EXPECT_NE(layer.mixer_get_line_info(stale, line, MIXER_GETLINEINFOF_COMPONENTTYPE), 0);
        uint32_t control_id = 0;
        EXPECT_NE(layer.mixer_get_line_control(stale, 0xFFFF0000, MIXERCONTROL_CONTROLTYPE_VOLUME, control_id), 0);
        // Differs from the starting volume of 32768, so a write that got through despite its error
        // would show in the check after the loop.
        uint32_t value = 7;
        EXPECT_NE(layer.mixer_get_values(stale, speaker_volume, 0, &value), 0);
        EXPECT_NE(layer.mixer_set_values(stale, speaker_volume, 0, &value), 0);
        sound_list_text texts[2];
        EXPECT_NE(layer.mixer_get_list_texts(stale, recording_mux, 2, texts), 0);
        EXPECT_NE(layer.mixer_close(stale), 0);
    }
    EXPECT_EQ(sound.control_value(handset, speaker_volume), 32768u); // the refused write changed nothing
    // Closing the good handles still works after all the failed calls, including the failed
    // closes.
    EXPECT_EQ(layer.mixer_close(second), 0);
    EXPECT_EQ(layer.mixer_close(other), 0);
}

TEST_F(VirtualLayer, LinesAreFoundByComponentTypeAndBySourceIndex)
{
    const sound_mixer_handle handle = open_mixer(handset);
    // The ids follow a pattern: the low word is the destination, and the high word is 0xFFFF for a
    // destination line or the source index plus one for a source line. "Line In" is source 1 of
    // destination 1, hence 0x00020001.
    struct expected_line {
        uint32_t component_type;
        uint32_t destination, source, line_id, connections;
        const char *name;
    };
    const expected_line lines[] = {
        {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0, 0, 0xFFFF0000, 1, "Speakers"},
        {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0, 0, 0x00010000, 0, "Wave"},
        {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 1, 0, 0xFFFF0001, 2, "Recording"},
        {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 1, 0, 0x00010001, 0, "Microphone"},
        {MIXERLINE_COMPONENTTYPE_SRC_LINE, 1, 1, 0x00020001, 0, "Line In"},
    };
    for (const expected_line &expected : lines) {
        SCOPED_TRACE(expected.name);
        sound_line line{};
        // For this lookup the component type is the input field of the structure; the call fills
        // in the rest.
        line.component_type = expected.component_type;
        ASSERT_EQ(layer.mixer_get_line_info(handle, line, MIXER_GETLINEINFOF_COMPONENTTYPE), 0);
        EXPECT_EQ(line.destination, expected.destination);
        EXPECT_EQ(line.line_id, expected.line_id);
        EXPECT_EQ(line.connections, expected.connections);
        EXPECT_STREQ(line.name, expected.name);
        // In this table a connection count of 0 marks a source line. Destinations count their
        // sources, 1 for "Speakers" and 2 for "Recording", and are not looked up by source index.
        if (expected.connections != 0)
            continue;
        // A source line is also reached by its destination and source index.
        sound_line by_index{};
        // Starts from a cleared structure with only the two indexes set, so the id, type and name
        // compared below must come from this lookup and not from the one before.
        by_index.destination = expected.destination;
        by_index.source = expected.source;
        ASSERT_EQ(layer.mixer_get_line_info(handle, by_index, MIXER_GETLINEINFOF_SOURCE), 0);
        EXPECT_EQ(by_index.line_id, expected.line_id);
        EXPECT_EQ(by_index.component_type, expected.component_type);
        EXPECT_STREQ(by_index.name, expected.name);
    }

    sound_line line{};
    line.component_type = 0x1001; // a component type the mixer does not have
    EXPECT_NE(layer.mixer_get_line_info(handle, line, MIXER_GETLINEINFOF_COMPONENTTYPE), 0);
    // Each pair is one step too far: "Speakers" has only source 0, "Recording" has sources 0 and
    // 1, and there is no destination 2.
    for (const auto &[destination, source] : {std::pair{0u, 1u}, std::pair{1u, 2u}, std::pair{2u, 0u}}) {
        line.destination = destination;
        line.source = source;
        EXPECT_NE(layer.mixer_get_line_info(handle, line, MIXER_GETLINEINFOF_SOURCE), 0);
    }
    EXPECT_NE(layer.mixer_get_line_info(handle, line, 2), 0); // a lookup the layer does not offer
}

TEST_F(VirtualLayer, ControlsAreFoundOnTheirLineByType)
{
    const sound_mixer_handle handle = open_mixer(handset);
    struct expected_control {
        uint32_t line_id, type, control_id;
    };
    // Controls sit on the line they act on. Three lines here have a volume of their own, so the
    // type alone does not identify a control; line id and type are needed together.
    const expected_control controls[] = {
        {0xFFFF0000, MIXERCONTROL_CONTROLTYPE_VOLUME, speaker_volume},
        {0xFFFF0000, MIXERCONTROL_CONTROLTYPE_MUTE, speaker_mute},
        {0x00010000, MIXERCONTROL_CONTROLTYPE_VOLUME, wave_volume},
        {0xFFFF0001, MIXERCONTROL_CONTROLTYPE_MUX, recording_mux},
        {0x00010001, MIXERCONTROL_CONTROLTYPE_VOLUME, microphone_volume},
        {0x00020001, MIXERCONTROL_CONTROLTYPE_VOLUME, line_volume},
    };
    for (const expected_control &expected : controls) {
        uint32_t control_id = 0xDEAD;
        ASSERT_EQ(layer.mixer_get_line_control(handle, expected.line_id, expected.type, control_id), 0);
        EXPECT_EQ(control_id, expected.control_id);
    }
    uint32_t control_id = 0;
    // Each of these breaks one part of the pair: the recording selector is a MUX and is not found
    // as a MIXER, the wave line has no mute, and the last line id does not exist.
    EXPECT_NE(layer.mixer_get_line_control(handle, 0xFFFF0001, MIXERCONTROL_CONTROLTYPE_MIXER, control_id), 0);
    EXPECT_NE(layer.mixer_get_line_control(handle, 0x00010000, MIXERCONTROL_CONTROLTYPE_MUTE, control_id), 0);
    EXPECT_NE(layer.mixer_get_line_control(handle, 0x12345678, MIXERCONTROL_CONTROLTYPE_VOLUME, control_id), 0);
}

TEST_F(VirtualLayer, ValuesAreSharedStateOfEachMixer)
{
    // Both mixers are open at once, so a value kept in one place for both would show up in the
    // other's reading.
    const sound_mixer_handle handset_mixer = open_mixer(handset);
    const sound_mixer_handle card_mixer = open_mixer(card);

    uint32_t value = 0;
    // A plain control takes an item count of 0 and still transfers one value. Passing 1 is refused
    // at the end of this test; only a selector has a count.
    ASSERT_EQ(layer.mixer_get_values(handset_mixer, speaker_volume, 0, &value), 0);
    EXPECT_EQ(value, 32768u);
    value = 65535;
    ASSERT_EQ(layer.mixer_set_values(handset_mixer, speaker_volume, 0, &value), 0);
    EXPECT_EQ(sound.control_value(handset, speaker_volume), 65535u);
    EXPECT_EQ(sound.control_value(card, speaker_volume), 32768u); // the other mixer keeps its own

    // A boolean is stored as written.
    value = 2;
    ASSERT_EQ(layer.mixer_set_values(handset_mixer, speaker_mute, 0, &value), 0);
    // Cleared before reading back, so the 2 expected below must come from the layer and not from
    // what this test wrote into the variable.
    value = 0;
    ASSERT_EQ(layer.mixer_get_values(handset_mixer, speaker_mute, 0, &value), 0);
    EXPECT_EQ(value, 2u);

    sound.set_control_value(card, wave_volume, 1234); // as another process would
    // The handle was opened before the outside change, so this read has to fetch the current state
    // instead of values kept since the open.
    ASSERT_EQ(layer.mixer_get_values(card_mixer, wave_volume, 0, &value), 0);
    EXPECT_EQ(value, 1234u);

    // An unknown control, an item count on a plain control, and a null buffer for reading and for
    // writing: each call differs from a working one in a single argument.
    EXPECT_NE(layer.mixer_get_values(handset_mixer, 99, 0, &value), 0);
    EXPECT_NE(layer.mixer_get_values(handset_mixer, speaker_volume, 1, &value), 0);
    EXPECT_NE(layer.mixer_get_values(handset_mixer, speaker_volume, 0, nullptr), 0);
    EXPECT_NE(layer.mixer_set_values(handset_mixer, speaker_volume, 0, nullptr), 0);
}

TEST_F(VirtualLayer, SelectorIsReadAndWrittenItemByItemWithListTexts)
{
    const sound_mixer_handle handle = open_mixer(handset);
    sound_list_text texts[2]{};
    ASSERT_EQ(layer.mixer_get_list_texts(handle, recording_mux, 2, texts), 0);
    // Each item describes the source line it selects: the first parameter is that line's id and
    // the second its component type. A caller can so match an item to a line without comparing
    // names.
    EXPECT_EQ(texts[0].param1, 0x00010001u);
    EXPECT_EQ(texts[0].param2, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
    EXPECT_STREQ(texts[0].name, "Microphone");
    EXPECT_EQ(texts[1].param1, 0x00020001u);
    EXPECT_EQ(texts[1].param2, MIXERLINE_COMPONENTTYPE_SRC_LINE);
    EXPECT_STREQ(texts[1].name, "Line In");

    // Filled with 7 so that both entries must be written by the call, the 0 of the unselected item
    // included.
    uint32_t values[2] = {7, 7};
    ASSERT_EQ(layer.mixer_get_values(handle, recording_mux, 2, values), 0);
    // The values are flags in the order of the list texts: {1, 0} means the microphone is
    // selected, and writing {0, 1} moves the selection to the line input.
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[1], 0u);

    const uint32_t line_selected[2] = {0, 1};
    ASSERT_EQ(layer.mixer_set_values(handle, recording_mux, 2, line_selected), 0);
    EXPECT_EQ(sound.control_values(handset, recording_mux), (std::vector<uint32_t>{0, 1}));

    // The count must equal the selector's two items: 0 and 3 are refused for values, and 1 for
    // texts although the buffer is large enough. A plain volume has no texts at all, even when 0
    // are asked for.
    EXPECT_NE(layer.mixer_get_values(handle, recording_mux, 0, values), 0);
    EXPECT_NE(layer.mixer_get_values(handle, recording_mux, 3, values), 0);
    EXPECT_NE(layer.mixer_get_list_texts(handle, recording_mux, 1, texts), 0);
    EXPECT_NE(layer.mixer_get_list_texts(handle, speaker_volume, 0, texts), 0);
    EXPECT_NE(layer.mixer_get_list_texts(handle, recording_mux, 2, nullptr), 0);
}

// Each fault makes its calls fail while it is on, and only those; switched off, all works again.
struct fault_case {
    // Also becomes the test's name, with underscores for spaces, so it must be unique in the table
    // and use only letters, digits and spaces.
    const char *what;
    // Turns the fault on for true and off for false. It acts on the system, not on the layer, so
    // the layer meets the fault while running.
    std::function<void(virtual_system &, bool)> switch_fault;
    // Makes the one call the fault should break and returns its result, 0 for success. It runs
    // three times per test, so it must be repeatable; the handle is an open handset mixer, which
    // the device lookups ignore.
    std::function<int(sound_layer &, sound_mixer_handle)> call;
};

const fault_case fault_cases[] = {
    {"capability query",
     [](virtual_system &sound, bool on) { sound.set_caps_fails(sound_direction::output, handset, on); },
     [](sound_layer &layer, sound_mixer_handle) {
         sound_wave_caps caps{};
         return layer.wave_device_caps(sound_direction::output, handset, caps);
     }},
    {"mixer lookup", [](virtual_system &sound, bool on) { sound.set_mixer_fault(handset, mixer_fault::lookup, on); },
     [](sound_layer &layer, sound_mixer_handle) {
         uint32_t mixer_id = 0;
         return layer.mixer_get_id(handset, MIXER_OBJECTF_WAVEIN, mixer_id);
     }},
    {"mixer open", [](virtual_system &sound, bool on) { sound.set_mixer_fault(handset, mixer_fault::open, on); },
     [](sound_layer &layer, sound_mixer_handle) {
         sound_mixer_handle handle = 0;
         const int result = layer.mixer_open(handset, 0, handle);
         // Closes what it opened, so repeated runs leave no extra handle behind; the result of the
         // open is what counts and is kept for the return.
         if (result == 0)
             layer.mixer_close(handle);
         return result;
     }},
    {"control query",
     [](virtual_system &sound, bool on) { sound.set_control_fault(handset, speaker_mute, control_fault::query, on); },
     [](sound_layer &layer, sound_mixer_handle handle) {
         uint32_t control_id = 0;
         return layer.mixer_get_line_control(handle, 0xFFFF0000, MIXERCONTROL_CONTROLTYPE_MUTE, control_id);
     }},
    {"details read",
     [](virtual_system &sound, bool on) { sound.set_control_fault(handset, wave_volume, control_fault::details, on); },
     [](sound_layer &layer, sound_mixer_handle handle) {
         // Reading and writing share one fault: the details switch of a control breaks both
         // directions, and the next row uses the same switch for the write.
         uint32_t value = 0;
         return layer.mixer_get_values(handle, wave_volume, 0, &value);
     }},
    {"details write",
     [](virtual_system &sound, bool on) { sound.set_control_fault(handset, wave_volume, control_fault::details, on); },
     [](sound_layer &layer, sound_mixer_handle handle) {
         const uint32_t value = 100;
         return layer.mixer_set_values(handle, wave_volume, 0, &value);
     }},
    {"list texts",
     [](virtual_system &sound, bool on) { sound.set_control_fault(handset, recording_mux, control_fault::details, on); },
     [](sound_layer &layer, sound_mixer_handle handle) {
         // List texts are fetched as control details too, so the details fault of the selector is
         // the one that stops them.
         sound_list_text texts[2];
         return layer.mixer_get_list_texts(handle, recording_mux, 2, texts);
     }},
};

// googletest finds this function by the argument's type, so it must stay in the same namespace as
// fault_case. Without it a failure would print the raw bytes of the structure.
void PrintTo(const fault_case &fault, std::ostream *out)
{
    *out << fault.what;
}

// Adds the parameter to the existing fixture, so the fault tests get the same system, layer and
// helpers as the others.
class VirtualFault : public VirtualLayer, public testing::WithParamInterface<fault_case> {};

TEST_P(VirtualFault, FailsItsCallOnlyWhileSwitchedOn)
{
    const fault_case &fault = GetParam();
    const sound_mixer_handle handle = open_mixer(handset); // opened before: the faults hit a running mixer
    const sound_mixer_handle card_mixer = open_mixer(card);
    // The call must work first; otherwise the failure expected next would prove nothing about the
    // fault.
    ASSERT_EQ(fault.call(layer, handle), 0);

    fault.switch_fault(sound, true);
    EXPECT_NE(fault.call(layer, handle), 0);
    // The same calls on the other device pair are untouched.
    sound_wave_caps caps{};
    EXPECT_EQ(layer.wave_device_caps(sound_direction::output, card, caps), 0);
    uint32_t value = 0;
    EXPECT_EQ(layer.mixer_get_values(card_mixer, wave_volume, 0, &value), 0);
    uint32_t mixer_id = 0;
    EXPECT_EQ(layer.mixer_get_id(card, MIXER_OBJECTF_WAVEOUT, mixer_id), 0);

    // The handle opened before the fault is used again, so recovery must not require reopening the
    // mixer.
    fault.switch_fault(sound, false);
    EXPECT_EQ(fault.call(layer, handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, VirtualFault, testing::ValuesIn(fault_cases),
                         [](const testing::TestParamInfo<fault_case> &info) {
                             // A test name may hold only letters, digits and underscores, so
                             // "mixer open" becomes "mixer_open".
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(VirtualLayer, StateSurvivesASwitchedFault)
{
    const sound_mixer_handle handle = open_mixer(handset);
    // Any value other than the starting 32768 will do: a fault that reset the control would then
    // be noticed.
    const uint32_t quiet = 100;
    ASSERT_EQ(layer.mixer_set_values(handle, speaker_volume, 0, &quiet), 0);
    sound.set_control_fault(handset, speaker_volume, control_fault::details, true);
    sound.set_control_fault(handset, speaker_volume, control_fault::details, false);
    uint32_t value = 0;
    ASSERT_EQ(layer.mixer_get_values(handle, speaker_volume, 0, &value), 0);
    EXPECT_EQ(value, quiet);
}

} // namespace
