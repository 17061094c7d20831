// The sound-layer contract: the start-time check of a layer's fixed answers, and what the optional
// methods answer for a layer that leaves them out.
#include "sound/sound_layer_check.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A layer of a system with no devices and no mixers that serves only the required methods.
class required_only_layer final : public sound_layer {
public:
    // Keeps the pointer without copying the text, so the string must outlive the layer. Null is
    // accepted here because the start check has to see it come back from mapper_name().
    explicit required_only_layer(const char *mapper) : mapper_(mapper) {}

    int prepare_engine_start() override { return 0; }
    uint32_t wave_device_count(sound_direction) override { return 0; }
    // With a device count of 0 no id is valid, so the lookups answer with a nonzero code, or false
    // for the engine name, and leave their output arguments unwritten.
    int wave_device_caps(sound_direction, uint32_t, sound_wave_caps &) override { return 1; }
    bool wave_device_engine_name(sound_direction, uint32_t, char *, int) override { return false; }
    const char *mapper_name() override { return mapper_; }
    int preferred_device(sound_direction, uint32_t &) override { return 1; }
    int mixer_get_id(uint32_t, uint32_t, uint32_t &) override { return 1; }
    int mixer_open(uint32_t, uint32_t, sound_mixer_handle &) override { return 1; }
    int mixer_close(sound_mixer_handle) override { return 1; }
    int mixer_get_line_info(sound_mixer_handle, sound_line &, uint32_t) override { return 1; }
    int mixer_get_line_control(sound_mixer_handle, uint32_t, uint32_t, uint32_t &) override { return 1; }
    int mixer_get_values(sound_mixer_handle, uint32_t, uint32_t, uint32_t *) override { return 1; }
    int mixer_set_values(sound_mixer_handle, uint32_t, uint32_t, const uint32_t *) override { return 1; }

private:
    const char *mapper_;
};

TEST(SoundLayerContract, TheStartCheckRefusesALayerThatGivesNoSoundMapperName)
{
    struct mapper_case {
        const char *mapper;
        bool kept;
    };
    // Only null counts as giving no name: the empty string is an answer and passes like any other.
    for (const mapper_case &c : {mapper_case{nullptr, false}, mapper_case{"", true}, mapper_case{"Sound Mapper", true}}) {
        required_only_layer layer(c.mapper);
        std::string why;
        EXPECT_EQ(sound_layer_check(layer, why), c.kept) << (c.mapper ? c.mapper : "(null)");
        // The reason is filled in exactly when the layer is refused: for the null mapper the check
        // gives false and `why` must hold text, for the other two it must stay empty.
        EXPECT_EQ(why.empty(), c.kept) << why;
    }
}

TEST(SoundLayerContract, OptionalMethodsLeftOutAnswerUnsupportedAndTouchNothing)
{
    required_only_layer layer("Sound Mapper");
    EXPECT_EQ(layer.set_preferred_device(sound_direction::output, 0), sound_unsupported);

    // The known text put in beforehand would show a write made by a method that still answers
    // unsupported.
    char name[sound_name_bytes] = "unchanged";
    EXPECT_EQ(layer.mixer_product_name(1, name), sound_unsupported);
    EXPECT_STREQ(name, "unchanged");

    // Distinct values in both entries serve the same purpose; a number is checked in the first and
    // a name in the last.
    sound_list_text texts[2] = {{7, 8, "first"}, {9, 10, "second"}};
    EXPECT_EQ(layer.mixer_get_list_texts(1, 3, 2, texts), sound_unsupported);
    EXPECT_EQ(texts[0].param1, 7u);
    EXPECT_STREQ(texts[1].name, "second");
}

} // namespace
