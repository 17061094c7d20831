// The settings from the environment: the sound system, the virtual directory and the speed.
#include "log_capture.h"
#include "sound/settings.h"
#include "sound/sound_systems.h"
#include "sound/virtual/virtual_layer.h"
#include "sound/virtual/virtual_state.h"
#include "support/saved_environment.h"
#include "support/temp_dir.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks how settings from the environment take effect: which directory holds the virtual system's
// state, which sound system starts, and how fast the virtual devices run. Each test sets its
// variables and, where messages matter, a log capture before it builds a layer or reads the
// settings, because both must be in place when the code under test looks at them. The guards put
// the old values back when they go out of scope. Directory tests work inside temporary folders and
// judge the outcome by device count, file modes and log text.
mode_t mode_of(const std::string &path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Drops the file type and keeps the permission, set-id and sticky bits: a directory with
    // st_mode 040700 gives 0700.
    return info.st_mode & 07777;
}

TEST(VirtualSettings, TheVirtualDirectoryIsCreatedForTheUserAlone)
{
    const temp_dir root;
    // Neither "a" nor "b" exists yet, so the layer has to create the parents too, and they are
    // checked for the same private mode.
    const std::string dir = root.file("a/b/virtual");
    const scoped_variable chosen("PHONEAUD_VIRTUAL_DIR", dir.c_str());
    const mode_t saved_umask = umask(0); // the mode must not depend on the umask
    virtual_layer layer;
    EXPECT_EQ(layer.wave_device_count(sound_direction::output), 2u);
    // Restored before the checks, since the umask belongs to the whole process and would otherwise
    // affect files made by later tests.
    umask(saved_umask);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(root.file("a")), 0700u);
}

TEST(VirtualSettings, ADirectoryThatCannotBeMadeLeavesNoDevicesUntilItCan)
{
    const temp_dir root;
    // A regular file in the path stops the creation for every user, even one whom permissions
    // would not hold back.
    const std::string blocker = root.file("blocker");
    std::ofstream(blocker) << "a file where a folder should be";
    const scoped_variable chosen("PHONEAUD_VIRTUAL_DIR", (blocker + "/virtual").c_str());
    const log_capture log;
    virtual_layer layer;
    EXPECT_EQ(layer.wave_device_count(sound_direction::output), 0u);
    EXPECT_NE(layer.prepare_engine_start(), 0);
    EXPECT_NE(log.text().find(blocker + "/virtual"), std::string::npos) << log.text();

    // The same layer object is asked again, so the failure must not be remembered: with the
    // obstacle gone, the next call creates the directory and finds the devices.
    std::filesystem::remove(blocker);
    EXPECT_EQ(layer.wave_device_count(sound_direction::output), 2u);
}

// The same number appears in the expected messages, so the two must be changed together.
constexpr uid_t nobody = 65534;

// Whoever may write the virtual directory chooses what the library reads and, through links,
// where it writes: only a directory of the user's own that no one else may write is used.
TEST(VirtualSettings, ADirectoryOthersMayWriteOrAnotherUserOwnsIsRefused)
{
    const struct {
        const char *what;
        // Here 0 stands for the user running the test, not for root; the chown below replaces it
        // with the effective user and group.
        uid_t owner;
        mode_t mode;
        bool as_link; // the directory is a link to one made as above
        const char *reason;
    } cases[] = {
        {"another user's", nobody, 0700, false, "it belongs to user 65534"},
        {"writable by everyone", 0, 0777, false, "other users may write it (mode 0777)"},
        {"sticky and writable by everyone, as /tmp", 0, 01777, false, "other users may write it (mode 1777)"},
        {"writable by its group", 0, 0720, false, "other users may write it (mode 0720)"},
        {"a link to a directory of the user's own", 0, 0700, true, "it is a symbolic link"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const temp_dir root;
        // In the link case the directory is made elsewhere and the configured path is only a link
        // to it; otherwise both names are the same path.
        const std::string dir = root.file("virtual"), made = c.as_link ? root.file("elsewhere") : dir;
        ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
        // The mode is set separately because mkdir applies the umask: with a umask of 022, asking
        // for 0777 would give only 0755.
        ASSERT_EQ(chmod(made.c_str(), c.mode), 0);
        // Giving a directory to another user needs the privilege to change owners, so that case
        // presupposes a privileged run. It comes last, as only the owner or a privileged process
        // may change the mode afterwards.
        ASSERT_EQ(chown(made.c_str(), c.owner == 0 ? geteuid() : c.owner, c.owner == 0 ? getegid() : c.owner), 0);
        if (c.as_link) {
            ASSERT_EQ(symlink(made.c_str(), dir.c_str()), 0);
        }
        const scoped_variable chosen("PHONEAUD_VIRTUAL_DIR", dir.c_str());
        const log_capture log;
        virtual_layer layer;
        EXPECT_EQ(layer.wave_device_count(sound_direction::output), 0u);
        EXPECT_NE(layer.prepare_engine_start(), 0);
        virtual_state state;
        // The state functions are also called directly, without the layer, to show that they
        // refuse the directory themselves, for writing as well as reading.
        EXPECT_FALSE(virtual_state_update(dir, [](virtual_state &changed) { changed.preferred_in = 1; }));
        EXPECT_FALSE(virtual_state_read(dir, state));
        EXPECT_NE(log.text().find(dir + " cannot be used: " + c.reason + "; the sound system has no devices"),
                  std::string::npos)
            << log.text();
        // For a link this looks into the directory behind it, so a write that followed the link
        // would be found.
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << "nothing is written into it";
    }
}

TEST(VirtualSettings, ADefaultDirectoryHeldByAnotherUserGivesWayToOneOfTheProcesssOwn)
{
    const temp_dir runtime;
    // This is the name the default takes below the runtime directory, so the default is already
    // occupied when the layer looks for it.
    const std::string taken = runtime.file("phoneaud");
    ASSERT_EQ(mkdir(taken.c_str(), 0777), 0);
    ASSERT_EQ(chmod(taken.c_str(), 0777), 0);
    ASSERT_EQ(chown(taken.c_str(), nobody, nobody), 0);
    // Null unsets the variable. A chosen directory would take precedence, and the fallback applies
    // to the default one only.
    const scoped_variable default_dir("PHONEAUD_VIRTUAL_DIR", nullptr);
    const scoped_variable runtime_dir("XDG_RUNTIME_DIR", runtime.path().c_str());
    const log_capture log;

    virtual_layer first;
    ASSERT_EQ(first.wave_device_count(sound_direction::output), 2u);
    // Changes a value from its default of 0, so that the second layer can return 1 only by reading
    // the same directory.
    ASSERT_EQ(first.set_preferred_device(sound_direction::output, 1), 0);
    // Taken after two calls on the first layer; the check for a single message searches this text.
    const std::string logged = log.text();
    virtual_layer second;
    uint32_t preferred = 0;
    ASSERT_EQ(second.preferred_device(sound_direction::output, preferred), 0);
    EXPECT_EQ(preferred, 1u) << "both layers of the process use its one directory";

    std::vector<std::string> others;
    // Collects everything beside the occupied directory. Exactly one entry may be there: a second
    // would mean that each layer made its own.
    for (const auto &entry : std::filesystem::directory_iterator(runtime.path()))
        if (entry.path() != taken)
            others.push_back(entry.path().string());
    ASSERT_EQ(others.size(), 1u);
    const std::string own = others[0];
    // A search from the back limited to position 0 tests for a prefix.
    EXPECT_EQ(own.rfind(taken + "-", 0), 0u) << own;
    EXPECT_GT(own.size(), taken.size() + 1) << "a random part follows the name";
    EXPECT_EQ(mode_of(own), 0700u);
    struct stat info {};
    ASSERT_EQ(stat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_TRUE(std::filesystem::exists(own + "/state.json"));
    EXPECT_TRUE(std::filesystem::is_empty(taken));

    const std::string line = taken + " cannot be used: it belongs to user 65534; this process uses its own directory " + own;
    const auto at = logged.find(line);
    EXPECT_NE(at, std::string::npos) << logged;
    // Searching on from just behind the first match finds any repetition.
    EXPECT_EQ(logged.find(line, at + 1), std::string::npos) << "logged once: " << logged;
}

TEST(VirtualSettings, TheDefaultDirectoryIsPerUser)
{
    const scoped_variable no_dir("PHONEAUD_VIRTUAL_DIR", nullptr);
    {
        // The inner scope ends this setting before the variable is unset below. Only the resulting
        // path text is compared, so the directory need not exist.
        const scoped_variable runtime("XDG_RUNTIME_DIR", "/run/user/4711");
        EXPECT_EQ(sound_read_settings().virtual_dir, "/run/user/4711/phoneaud");
    }
    const scoped_variable no_runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(sound_read_settings().virtual_dir, "/tmp/phoneaud-" + std::to_string(getuid()));
}

TEST(SoundSystems, AnUnknownSoundSystemStartsNothingAndIsLoggedOnce)
{
    virtual_system sound;
    const log_capture log;
    {
        const scoped_variable unknown("PHONEAUD_SOUND_SYSTEM", "pulse-test-unknown");
        // Starts twice with the same unknown name: both must fail in the same way, but only the
        // first may write to the log.
        for (int start = 0; start < 2; ++start) {
            const sound_system_choice choice = sound_system_start();
            EXPECT_EQ(choice.layer, nullptr);
            EXPECT_EQ(choice.name, "pulse-test-unknown");
            // The reason names the accepted values, so a user who mistyped the setting can see
            // what to write.
            EXPECT_NE(choice.reason.find("\"virtual\""), std::string::npos) << choice.reason;
        }
    }
    const std::string logged = log.text();
    const auto first = logged.find("pulse-test-unknown");
    ASSERT_NE(first, std::string::npos) << logged;
    EXPECT_EQ(logged.find("pulse-test-unknown", first + 1), std::string::npos) << logged;

    // No server answers here, so "auto" (also when the setting is empty) ends on the virtual system.
    const scoped_variable no_server("PULSE_SERVER", "unix:/nonexistent/phoneaud-test/native");
    for (const char *name : {"virtual", "auto", ""}) {
        SCOPED_TRACE(name);
        const scoped_variable chosen("PHONEAUD_SOUND_SYSTEM", name);
        const sound_system_choice choice = sound_system_start();
        ASSERT_NE(choice.layer, nullptr) << choice.reason;
        EXPECT_EQ(choice.name, "virtual");
        EXPECT_EQ(choice.layer->wave_device_count(sound_direction::output), 2u);
        // An empty setting counts as "auto". The prefix in the reason tells an automatic choice
        // from an explicit one, as the system's name is "virtual" in both cases.
        const bool chosen_by_auto = std::string(name) != "virtual";
        EXPECT_EQ(choice.reason.rfind("auto: ", 0) == 0, chosen_by_auto) << choice.reason;
    }
}

TEST(VirtualSettings, SpeedIsADecimalOfZeroOrMoreAndAnythingElseIsOne)
{
    struct speed_case {
        const char *text; // null: unset
        double speed;
        // The speed is kept as text too, and both forms must agree: a rejected "3x" gives 1 and
        // "1", not the original text.
        const char *speed_text;
        bool logged;
    };
    // Unset and empty mean the default and are not logged. The rejected ones cover a word, a
    // negative number, trailing and leading characters, values that are not finite, and "1e999",
    // which is too large for a double.
    const speed_case cases[] = {
        {nullptr, 1, "1", false},    {"", 1, "1", false},         {"1", 1, "1", false},
        {"0", 0, "0", false},        {"4", 4, "4", false},        {"2.5", 2.5, "2.5", false},
        {"0.25", 0.25, "0.25", false}, {"fast", 1, "1", true},    {"-2", 1, "1", true},
        {"3x", 1, "1", true},        {" 2", 1, "1", true},        {"inf", 1, "1", true},
        {"nan", 1, "1", true},       {"1e999", 1, "1", true},
    };
    for (const speed_case &test : cases) {
        SCOPED_TRACE(test.text ? test.text : "(unset)");
        // A new capture for each case, so a message from the case before cannot count for this
        // one.
        const log_capture log;
        const scoped_variable speed("PHONEAUD_VIRTUAL_SPEED", test.text);
        const sound_settings settings = sound_read_settings();
        // Exact comparison works because each accepted value, such as 2.5 or 0.25, has an exact
        // binary form.
        EXPECT_EQ(settings.speed, test.speed);
        EXPECT_EQ(settings.speed_text, test.speed_text);
        const bool logged = log.text().find("PHONEAUD_VIRTUAL_SPEED") != std::string::npos;
        EXPECT_EQ(logged, test.logged) << log.text();
    }
}

} // namespace
