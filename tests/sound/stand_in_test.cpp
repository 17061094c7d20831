// The engine's stand-ins: while the engine only looks at a device, a PCM that opened for real
// before, in that direction and with the same definitions, opens as alsa-lib's null PCM, and only
// when its layer allowed it; everything else opens for real, failures included.
#include "sound/alsa_quiet_scope.h"
#include "sound/engine_alsa_config.h"

#include <gtest/gtest.h>

namespace {

// Played on, it opens as a plug PCM; it has no capture side.
const std::string looked_at = "pcm.looked_at { type asym playback.pcm { type plug slave.pcm { type null } } }\n"
                              "pcm.broken { type phoneaud_no_such_type }\n";

// The type of the PCM an open gives, or the open's error.
int opened_type(const char *name, snd_pcm_stream_t stream)
{
    snd_pcm_t *pcm = nullptr;
    const int result = engine_alsa_pcm_open(&pcm, name, stream, SND_PCM_NONBLOCK);
    if (result < 0)
        return result;
    const int type = snd_pcm_type(pcm);
    snd_pcm_close(pcm);
    return type;
}

class StandIns : public testing::Test {
protected:
    ~StandIns() override { engine_alsa_config_set({}); }

    const alsa_quiet_scope quiet;
};

TEST_F(StandIns, APcmThatOpenedBeforeOpensAsTheNullPcmWhileTheEngineOnlyLooks)
{
    ASSERT_EQ(engine_alsa_config_set(looked_at, engine_pcm_stand_ins::allowed), 0);
    {
        const engine_alsa_stand_in_scope looking;
        EXPECT_EQ(opened_type("looked_at", SND_PCM_STREAM_PLAYBACK), SND_PCM_TYPE_PLUG) << "never opened before";
        EXPECT_EQ(opened_type("looked_at", SND_PCM_STREAM_PLAYBACK), SND_PCM_TYPE_NULL);
        EXPECT_LT(opened_type("looked_at", SND_PCM_STREAM_CAPTURE), 0) << "a side that never opened stays refused";
        EXPECT_LT(opened_type("broken", SND_PCM_STREAM_PLAYBACK), 0);
        EXPECT_LT(opened_type("broken", SND_PCM_STREAM_PLAYBACK), 0) << "a PCM that does not open stays refused";
        EXPECT_EQ(opened_type("no_such_pcm", SND_PCM_STREAM_PLAYBACK), -ENOENT);
    }
    EXPECT_EQ(opened_type("looked_at", SND_PCM_STREAM_PLAYBACK), SND_PCM_TYPE_PLUG) << "outside the scope";
}

TEST_F(StandIns, NewDefinitionsOrALayerThatDoesNotAllowThemOpenForReal)
{
    const struct {
        const char *why;
        std::string definitions;
        engine_pcm_stand_ins allowed;
        int expected;
    } cases[] = {
        {"the same definitions again", looked_at, engine_pcm_stand_ins::allowed, SND_PCM_TYPE_NULL},
        {"other definitions", looked_at + "pcm.another { type null }\n", engine_pcm_stand_ins::allowed,
         SND_PCM_TYPE_PLUG},
        {"a layer that does not allow stand-ins", looked_at, engine_pcm_stand_ins::never, SND_PCM_TYPE_PLUG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(engine_alsa_config_set(looked_at, engine_pcm_stand_ins::allowed), 0);
        ASSERT_EQ(opened_type("looked_at", SND_PCM_STREAM_PLAYBACK), SND_PCM_TYPE_PLUG);
        ASSERT_EQ(engine_alsa_config_set(c.definitions, c.allowed), 0);
        const engine_alsa_stand_in_scope looking;
        EXPECT_EQ(opened_type("looked_at", SND_PCM_STREAM_PLAYBACK), c.expected);
    }
}

TEST_F(StandIns, ASideTheLayerKnowsToOpenStandsInFromItsFirstOpen)
{
    ASSERT_EQ(engine_alsa_config_set(looked_at, engine_pcm_stand_ins::allowed,
                                     {{"looked_at", SND_PCM_STREAM_PLAYBACK}}),
              0);
    const engine_alsa_stand_in_scope looking;
    EXPECT_EQ(opened_type("looked_at", SND_PCM_STREAM_PLAYBACK), SND_PCM_TYPE_NULL);
    EXPECT_LT(opened_type("looked_at", SND_PCM_STREAM_CAPTURE), 0) << "only the side named";
}

} // namespace
