// The handset selection through the real engine start: which device the library's streams get,
// and whether the system's preferred device moves, for every row of the decision table.
#include "device/audio_engine.h"
#include "device/device_settings.h"

#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

// The tests describe a virtual sound system as JSON, set the selection settings, start the engine
// and compare two results: the wave id the engine chose in each direction and the device the
// virtual system prefers afterwards. The table suite gives both directions the same devices and
// settings; the tests after it use unequal directions, two starts in a row and a device that
// cannot be queried. The settings are globals read by the start, so the virtual system and the
// settings must be in place before audio_engine_open, and tests that change the settings put back
// 1 and 0.
constexpr const char *handset = "HOLTEK USB PHONE";
// A marker for expected_preferred_after, not a device: the wave ids in the table run from 0 to 2,
// so it cannot be mistaken for one.
constexpr uint32_t no_message = 0xFFFFFFFE;

// The same devices in both directions, no mixers.
std::string description(const std::vector<std::string> &names, uint32_t preferred)
{
    nlohmann::json devices = nlohmann::json::array();
    // The position in the array becomes the wave id: "Card", handset, "Other" get 0, 1 and 2, and
    // `preferred` refers to these numbers.
    for (const auto &name : names)
        devices.push_back({{"name", name}, {"channels", 2}});
    return nlohmann::json{{"wave_in", devices},
                          {"wave_out", devices},
                          {"preferred", {{"wave_in", preferred}, {"wave_out", preferred}}},
                          {"mixers", nlohmann::json::array()}}
        .dump();
}

void set_settings(int default_device, int cur_device)
{
    default_input_device_setting = default_output_device_setting = default_device;
    cur_input_device_setting = cur_output_device_setting = cur_device;
}

struct selection_case {
    // In the labels H is the handset's wave id, D the id the system prefers before the start, N
    // the next higher id after H, S default_setting and C cur_setting.
    const char *row;
    std::vector<std::string> devices;
    uint32_t preferred;
    int default_setting;
    int cur_setting;
    uint32_t expected_preferred_after; // no_message: unchanged
    uint32_t expected_engine_device;
};

// GoogleTest finds this by argument-dependent lookup and shows the label in its messages; without
// it the struct would be dumped as raw bytes.
void PrintTo(const selection_case &c, std::ostream *out)
{
    *out << c.row;
}

class HandsetSelection : public testing::TestWithParam<selection_case> {
protected:
    // Runs even when an ASSERT ended the body early. The body's virtual_system is already
    // destroyed by then, so nothing here may refer to it.
    void TearDown() override
    {
        audio_engine_stop();
        set_settings(1, 0);
    }
};

} // namespace

TEST_P(HandsetSelection, ChoosesTheEngineDefaultAndMovesThePreference)
{
    const selection_case &c = GetParam();
    virtual_system sound(description(c.devices, c.preferred));
    set_settings(c.default_setting, c.cur_setting);

    ASSERT_EQ(audio_engine_open(), paNoError);

    for (const auto direction : {sound_direction::input, sound_direction::output}) {
        SCOPED_TRACE(direction == sound_direction::input ? "input" : "output");
        // A row marked no_message expects the id it began with, so a preference moved by mistake
        // fails as well as one that was not moved.
        const uint32_t expected_preferred = c.expected_preferred_after == no_message ? c.preferred : c.expected_preferred_after;
        EXPECT_EQ(sound.preferred_device(direction), expected_preferred);
        engine_device chosen;
        ASSERT_TRUE(direction == sound_direction::input ? audio_engine_default_input(chosen)
                                                       : audio_engine_default_output(chosen));
        EXPECT_EQ(chosen.wave_id, c.expected_engine_device);
        // The wave id comes from the sound system's numbering and `device` from PortAudio's; a
        // right id without a PortAudio device could not be opened.
        EXPECT_NE(chosen.device, paNoDevice);
    }
}

// With "Card", handset, "Other" and device 1 preferred, H and D are 1 and N is 2. S 1 moves the
// preference to 2, while C 0 keeps the streams on 1 and C 1 puts them on 2. When H is 1 and D is
// 0, S 0 moves the preference to 1, and C 1 leaves the streams on 0. The last two rows show that
// the name must match exactly, in case and in length.
INSTANTIATE_TEST_SUITE_P(
    DecisionTable, HandsetSelection,
    testing::Values(
        selection_case{"absent", {"Card", "Other"}, 1, 1, 0, no_message, 1},
        selection_case{"H = D, N, S 1, C 0", {"Card", handset, "Other"}, 1, 1, 0, 2, 1},
        selection_case{"H = D, N, S 1, C 1", {"Card", handset, "Other"}, 1, 1, 1, 2, 2},
        selection_case{"H = D, N, S 2, C 0", {"Card", handset, "Other"}, 1, 2, 0, no_message, 1},
        selection_case{"H = D, N, S 0, C 1", {"Card", handset, "Other"}, 1, 0, 1, no_message, 2},
        selection_case{"H = D, no N, S 1, C 1", {"Card", handset}, 1, 1, 1, no_message, 1},
        selection_case{"H != D, S 0, C 0", {"Card", handset}, 0, 0, 0, 1, 1},
        selection_case{"H != D, S 0, C 1", {"Card", handset}, 0, 0, 1, 1, 0},
        selection_case{"H != D, S 1, C 0", {"Card", handset}, 0, 1, 0, no_message, 1},
        selection_case{"H != D, S 2, C 1", {"Card", handset}, 0, 2, 1, no_message, 0},
        // Edge cases.
        selection_case{"negative C acts as 0", {"Card", handset}, 0, 0, -3, 1, 1},
        selection_case{"two handsets: the lower id", {"Card", handset, handset}, 0, 1, 0, no_message, 1},
        selection_case{"N is the next higher id", {handset, "Card", "Other"}, 0, 1, 1, 1, 1},
        selection_case{"name in another case", {"Card", "holtek usb phone"}, 0, 0, 0, no_message, 0},
        selection_case{"name with a trailing blank", {"Card", "HOLTEK USB PHONE "}, 0, 0, 0, no_message, 0}),
    [](const testing::TestParamInfo<selection_case> &info) {
        // GoogleTest allows letters, digits and underscores here, so "H = D, N, S 1, C 0" becomes
        // "H___D__N__S_1__C_0". Labels must still differ after this replacement.
        std::string name;
        // The cast matters because isalnum is undefined for a negative char.
        for (const char *p = info.param.row; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(HandsetSelectionEdges, HandsetInOneDirectionOnly)
{
    // Wave-in has no handset; wave-out has one that the system does not prefer yet.
    const std::string text = nlohmann::json{{"wave_in", {{{"name", "Card"}}, {{"name", "Mic"}}}},
                                            {"wave_out", {{{"name", "Card"}}, {{"name", handset}}}},
                                            {"preferred", {{"wave_in", 1}, {"wave_out", 0}}},
                                            {"mixers", nlohmann::json::array()}}
                                 .dump();
    virtual_system sound(text);
    // S 0 would make a handset preferred in both directions; the input has none, so its preference
    // must stay on "Mic", id 1, while the output's moves from 0 to 1.
    set_settings(0, 0);
    ASSERT_EQ(audio_engine_open(), paNoError);
    engine_device input, output;
    ASSERT_TRUE(audio_engine_default_input(input));
    ASSERT_TRUE(audio_engine_default_output(output));
    EXPECT_EQ(input.wave_id, 1u) << "the input keeps the system's device";
    EXPECT_EQ(sound.preferred_device(sound_direction::input), 1u) << "and nothing is sent for it";
    EXPECT_EQ(output.wave_id, 1u);
    EXPECT_EQ(sound.preferred_device(sound_direction::output), 1u);
    audio_engine_stop();
    set_settings(1, 0);
}

TEST(HandsetSelectionEdges, PreferenceSetByOneStartIsSeenByTheNext)
{
    // Here H is 1, N is 2 and D starts at 0. The first start moves D to 1, so the same settings
    // fall into another row of the table at the second start.
    virtual_system sound(description({"Card", handset, "Other"}, 0));
    set_settings(0, 1);
    ASSERT_EQ(audio_engine_open(), paNoError);
    engine_device output;
    ASSERT_TRUE(audio_engine_default_output(output));
    EXPECT_EQ(output.wave_id, 0u) << "first start: the system's device D";
    EXPECT_EQ(sound.preferred_device(sound_direction::output), 1u);

    // There is no stop in between: the start itself must end the running engine and read the
    // preference again.
    ASSERT_EQ(audio_engine_open(), paNoError);
    ASSERT_TRUE(audio_engine_default_output(output));
    EXPECT_EQ(output.wave_id, 2u) << "later starts find the handset preferred and take N";
    EXPECT_EQ(sound.preferred_device(sound_direction::output), 1u) << "S 0 sends nothing when H = D";
    audio_engine_stop();
    set_settings(1, 0);
}

TEST(HandsetSelectionEdges, DeviceWhoseCapabilityQueryFailsHasNoEntry)
{
    virtual_system sound(description({"Card", handset}, 0));
    // Has to come before the preview and the start, which both query the devices. The handset
    // stays intact as an input.
    sound.set_caps_fails(sound_direction::output, 1, true);
    const engine_preview preview = audio_engine_preview();
    int output_entries = 0;
    // The mapper entry is left out, as it can have output channels without being one of the
    // described devices.
    for (const auto &entry : preview.list.entries)
        output_entries += entry.max_output_channels > 0 && entry.wave_id != WAVE_MAPPER;
    EXPECT_EQ(output_entries, 1);
    ASSERT_EQ(audio_engine_open(), paNoError);
    engine_device output;
    ASSERT_TRUE(audio_engine_default_output(output));
    EXPECT_EQ(output.wave_id, 0u) << "no handset entry: the system's device";
    audio_engine_stop();
}
