// The settings from the environment: the sound system, the virtual directory and the speed.
#include "log_capture.h"
#include "sound/settings.h"
#include "sound/sound_systems.h"
#include "sound/virtual/virtual_layer.h"
#include "support/temp_dir.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets or unsets one environment variable for a scope.
class scoped_env {
public:
    scoped_env(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name))
            saved_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~scoped_env()
    {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    scoped_env(const scoped_env &) = delete;
    scoped_env &operator=(const scoped_env &) = delete;

private:
    const char *name_;
    std::optional<std::string> saved_;
};

mode_t mode_of(const std::string &path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(VirtualSettings, TheVirtualDirectoryIsCreatedForTheUserAlone)
{
    const temp_dir root;
    const std::string dir = root.file("a/b/virtual");
    const scoped_env chosen("PHONEAUD_VIRTUAL_DIR", dir.c_str());
    const mode_t saved_umask = umask(0); // the mode must not depend on the umask
    virtual_layer layer;
    EXPECT_EQ(layer.wave_device_count(sound_direction::output), 2u);
    umask(saved_umask);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(root.file("a")), 0700u);
}

TEST(VirtualSettings, ADirectoryThatCannotBeMadeLeavesNoDevicesUntilItCan)
{
    const temp_dir root;
    const std::string blocker = root.file("blocker");
    std::ofstream(blocker) << "a file where a folder should be";
    const scoped_env chosen("PHONEAUD_VIRTUAL_DIR", (blocker + "/virtual").c_str());
    const log_capture log;
    virtual_layer layer;
    EXPECT_EQ(layer.wave_device_count(sound_direction::output), 0u);
    EXPECT_NE(layer.prepare_engine_start(), 0);
    EXPECT_NE(log.text().find(blocker + "/virtual"), std::string::npos) << log.text();

    std::filesystem::remove(blocker);
    EXPECT_EQ(layer.wave_device_count(sound_direction::output), 2u);
}

TEST(VirtualSettings, TheDefaultDirectoryIsPerUser)
{
    const scoped_env no_dir("PHONEAUD_VIRTUAL_DIR", nullptr);
    {
        const scoped_env runtime("XDG_RUNTIME_DIR", "/run/user/4711");
        EXPECT_EQ(sound_read_settings().virtual_dir, "/run/user/4711/phoneaud");
    }
    const scoped_env no_runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(sound_read_settings().virtual_dir, "/tmp/phoneaud-" + std::to_string(getuid()));
}

TEST(SoundSystems, AnUnknownSoundSystemStartsNothingAndIsLoggedOnce)
{
    virtual_system sound;
    const log_capture log;
    {
        const scoped_env unknown("PHONEAUD_SOUND_SYSTEM", "pulse-test-unknown");
        for (int start = 0; start < 2; ++start) {
            const sound_system_choice choice = sound_system_start();
            EXPECT_EQ(choice.layer, nullptr);
            EXPECT_EQ(choice.name, "pulse-test-unknown");
            EXPECT_NE(choice.reason.find("\"virtual\""), std::string::npos) << choice.reason;
        }
    }
    const std::string logged = log.text();
    const auto first = logged.find("pulse-test-unknown");
    ASSERT_NE(first, std::string::npos) << logged;
    EXPECT_EQ(logged.find("pulse-test-unknown", first + 1), std::string::npos) << logged;

    // No server answers here, so "auto" (also when the setting is empty) ends on the virtual system.
    const scoped_env no_server("PULSE_SERVER", "unix:/nonexistent/phoneaud-test/native");
    for (const char *name : {"virtual", "auto", ""}) {
        SCOPED_TRACE(name);
        const scoped_env chosen("PHONEAUD_SOUND_SYSTEM", name);
        const sound_system_choice choice = sound_system_start();
        ASSERT_NE(choice.layer, nullptr) << choice.reason;
        EXPECT_EQ(choice.name, "virtual");
        EXPECT_EQ(choice.layer->wave_device_count(sound_direction::output), 2u);
        const bool chosen_by_auto = std::string(name) != "virtual";
        EXPECT_EQ(choice.reason.rfind("auto: ", 0) == 0, chosen_by_auto) << choice.reason;
    }
}

TEST(VirtualSettings, SpeedIsADecimalOfZeroOrMoreAndAnythingElseIsOne)
{
    struct speed_case {
        const char *text; // null: unset
        double speed;
        const char *speed_text;
        bool logged;
    };
    const speed_case cases[] = {
        {nullptr, 1, "1", false},    {"", 1, "1", false},         {"1", 1, "1", false},
        {"0", 0, "0", false},        {"4", 4, "4", false},        {"2.5", 2.5, "2.5", false},
        {"0.25", 0.25, "0.25", false}, {"fast", 1, "1", true},    {"-2", 1, "1", true},
        {"3x", 1, "1", true},        {" 2", 1, "1", true},        {"inf", 1, "1", true},
        {"nan", 1, "1", true},       {"1e999", 1, "1", true},
    };
    for (const speed_case &test : cases) {
        SCOPED_TRACE(test.text ? test.text : "(unset)");
        const log_capture log;
        const scoped_env speed("PHONEAUD_VIRTUAL_SPEED", test.text);
        const sound_settings settings = sound_read_settings();
        EXPECT_EQ(settings.speed, test.speed);
        EXPECT_EQ(settings.speed_text, test.speed_text);
        const bool logged = log.text().find("PHONEAUD_VIRTUAL_SPEED") != std::string::npos;
        EXPECT_EQ(logged, test.logged) << log.text();
    }
}

} // namespace
