// The handset selection on plain ALSA through the real engine start: the engine's default device
// and the preference in ~/.asoundrc after every row of the decision table, with the rest of the
// file kept byte for byte; and the private preference that leaves ~/.asoundrc alone.
#include "device/audio_engine.h"
#include "device/device_settings.h"
#include "sound/alsa/alsa_layer.h"
#include "sound/alsa/alsa_preference.h"
#include "support/usb_card_system.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr int unchanged = -2;

// A marked block that makes `card` the default of both directions, as a user or an earlier start
// would have left it.
std::string block_preferring(const std::string &card)
{
    return std::string(alsa_block_begin) + "\npcm.!default { type asym playback.pcm \"" + card +
           "\" capture.pcm \"" + card + "\" }\nctl.!default \"" + card + "\"\n" + alsa_block_end + "\n";
}

void set_settings(int default_device, int cur_device)
{
    default_input_device_setting = default_output_device_setting = default_device;
    cur_input_device_setting = cur_output_device_setting = cur_device;
}

// The preference as a new layer reads it: the wave id per direction.
uint32_t preferred(sound_direction direction)
{
    alsa_layer layer;
    uint32_t id = 0xDEAD;
    EXPECT_EQ(layer.preferred_device(direction, id), 0);
    return id;
}

struct selection_case {
    const char *row;
    const char *cards;     // PHONEAUD_ALSA_CARDS
    const char *preferred; // the card the block prefers; null: no block (alsa-lib's first card)
    int default_setting;
    int cur_setting;
    int expected_preferred; // a wave id, or unchanged: the file is not touched
    uint32_t expected_engine_device;
};

void PrintTo(const selection_case &c, std::ostream *out)
{
    *out << c.row;
}

class AlsaHandsetSelection : public testing::TestWithParam<selection_case> {
protected:
    void TearDown() override
    {
        audio_engine_stop();
        set_settings(1, 0);
    }
};

TEST_P(AlsaHandsetSelection, ChoosesTheEngineDefaultAndMovesThePreference)
{
    const selection_case &c = GetParam();
    usb_card_system cards;
    setenv("PHONEAUD_ALSA_CARDS", c.cards, 1);
    const std::string before = "# the user's own lines\npcm.mine { type plug slave.pcm \"handset\" }\n";
    const std::string after = "# and more of them\n";
    const std::string original =
        before + (c.preferred ? block_preferring(c.preferred) : std::string()) + after + cards.card_definitions();
    cards.write_asoundrc(original);
    set_settings(c.default_setting, c.cur_setting);

    ASSERT_EQ(audio_engine_open(), paNoError);

    for (const auto direction : {sound_direction::input, sound_direction::output}) {
        SCOPED_TRACE(direction == sound_direction::input ? "input" : "output");
        engine_device chosen;
        ASSERT_TRUE(direction == sound_direction::input ? audio_engine_default_input(chosen)
                                                       : audio_engine_default_output(chosen));
        EXPECT_EQ(chosen.wave_id, c.expected_engine_device);
        EXPECT_NE(chosen.device, paNoDevice);
    }
    const std::string now = cards.asoundrc();
    if (c.expected_preferred == unchanged) {
        EXPECT_EQ(now, original);
        return;
    }
    for (const auto direction : {sound_direction::input, sound_direction::output})
        EXPECT_EQ(preferred(direction), static_cast<uint32_t>(c.expected_preferred));
    // Only the block changed: what was around it (or the whole file, when it had none) is kept.
    const size_t begin = now.find(alsa_block_begin);
    ASSERT_NE(begin, std::string::npos) << now;
    const std::string end_line = std::string(alsa_block_end) + "\n";
    const size_t end = now.find(end_line, begin);
    ASSERT_NE(end, std::string::npos) << now;
    const std::string outside = now.substr(0, begin) + now.substr(end + end_line.size());
    EXPECT_EQ(outside, c.preferred ? before + after + cards.card_definitions() : original);
}

INSTANTIATE_TEST_SUITE_P(
    DecisionTable, AlsaHandsetSelection,
    testing::Values(
        selection_case{"absent", "other", nullptr, 1, 0, unchanged, 0},
        selection_case{"H = D, N, S 1, C 0", "handset other", nullptr, 1, 0, 1, 0},
        selection_case{"H = D, N, S 1, C 1", "handset other", "handset", 1, 1, 1, 1},
        selection_case{"H = D, N, S 2, C 0", "handset other", "handset", 2, 0, unchanged, 0},
        selection_case{"H = D, N, S 0, C 1", "handset other", nullptr, 0, 1, unchanged, 1},
        selection_case{"H = D, no N, S 1, C 1", "other handset", "handset", 1, 1, unchanged, 1},
        selection_case{"H != D, S 0, C 0", "handset other", "other", 0, 0, 0, 0},
        selection_case{"H != D, S 0, C 1", "handset other", "other", 0, 1, 0, 1},
        selection_case{"H != D, S 1, C 0", "other handset", nullptr, 1, 0, unchanged, 1},
        selection_case{"H != D, S 2, C 1", "other handset", "other", 2, 1, unchanged, 0}),
    [](const testing::TestParamInfo<selection_case> &info) {
        std::string name;
        for (const char *p = info.param.row; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(AlsaHandsetSelectionPrivately, ThePrivatePreferenceLeavesTheAsoundrcAlone)
{
    usb_card_system cards;
    temp_dir state;
    setenv("PHONEAUD_ALSA_PREFERENCE", "private", 1);
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    set_settings(0, 1);
    const std::string original = cards.card_definitions() + block_preferring("other");
    cards.write_asoundrc(original);

    // First start: the configuration prefers the other card; the handset becomes preferred.
    ASSERT_EQ(audio_engine_open(), paNoError);
    engine_device output;
    ASSERT_TRUE(audio_engine_default_output(output));
    EXPECT_EQ(output.wave_id, 1u);
    EXPECT_EQ(cards.asoundrc(), original);
    EXPECT_TRUE(std::filesystem::exists(state.file("phoneaud/alsa-preferred")));
    EXPECT_EQ(preferred(sound_direction::output), 0u);
    EXPECT_EQ(preferred(sound_direction::input), 0u);
    // The next start finds the handset preferred and gives the streams the next device.
    ASSERT_EQ(audio_engine_open(), paNoError);
    ASSERT_TRUE(audio_engine_default_output(output));
    EXPECT_EQ(output.wave_id, 1u);
    audio_engine_stop();
    set_settings(1, 0);
    unsetenv("PHONEAUD_ALSA_PREFERENCE");
    unsetenv("XDG_STATE_HOME");
}

} // namespace
