// alsa-lib's pulse plugin comes in another package than alsa-lib: when alsa-lib cannot load it,
// the pulse layer still lists the server's devices, and the log names the missing plugin and the
// package to install, rather than leaving a playback's failure unexplained. Each test runs in a
// process of its own, since alsa-lib reads its plugin folder's setting once.
#include "log_capture.h"
#include "phoneaud/phoneaud.h"
#include "sound/pulse/pulse_alsa_plugin.h"
#include "support/saved_environment.h"
#include "support/sound_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The log of an engine start on a private PulseAudio, with alsa-lib's plugin folder set to
// `plugin_dir` (null: alsa-lib's own).
std::string log_of_engine_start(const char *plugin_dir)
{
    const scoped_variable plugins("ALSA_PLUGIN_DIR", plugin_dir);
    const sound_server server(server_kind::pulseaudio);
    const log_capture log;
    EXPECT_EQ(InitPhoneAudModule(nullptr), 1);
    EXPECT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    PhoneDeviceList list{};
    list.size = sizeof list;
    EXPECT_EQ(PhoneGetDevices(&list), PHONE_OK);
    UninitPhoneAudModule();
    return log.text();
}

class PulsePlugin : public testing::Test {
protected:
    void SetUp() override
    {
        if (!sound_server::installed(server_kind::pulseaudio))
            GTEST_SKIP() << "PulseAudio is not installed";
    }
};

TEST_F(PulsePlugin, MissingFromAlsaLibsFolderIsNamedWithItsPackage)
{
    const temp_dir empty;
    const std::string log = log_of_engine_start(empty.path().c_str());
    EXPECT_NE(log.find(pulse_alsa_plugin_missing), std::string::npos) << log;
}

TEST_F(PulsePlugin, PresentIsNotMentioned)
{
    const std::string log = log_of_engine_start(nullptr);
    EXPECT_EQ(log.find("pulse plugin"), std::string::npos) << log;
}

} // namespace
