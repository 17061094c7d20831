// The state file: shared by every layer on one directory, as by two processes, written whole
// under a lock, and falling back to the description where it holds nothing that fits.
#include "log_capture.h"
#include "sound/virtual/virtual_layer.h"
#include "sound/virtual/virtual_state.h"
#include "support/text_file.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The hand-written JSON below spells these same numbers as keys: "controls": { "1": { "4": ... } }
// is the handset's recording_mux. Changing a number here means changing that text too.
constexpr uint32_t card = 0, handset = 1, speaker_volume = 1, recording_mux = 4;

// The stream's destructor closes the file on return, so the whole text is in place before a layer
// or a state read opens it.
void write_file(const std::string &path, const std::string &text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

TEST(VirtualState, TwoLayersOnOneDirectoryShareOneSoundSystem)
{
    virtual_system sound;
    virtual_layer first, second; // as two processes would have
    sound_mixer_handle first_mixer = 0, second_mixer = 0;
    ASSERT_EQ(first.mixer_open(handset, 0, first_mixer), 0);
    ASSERT_EQ(second.mixer_open(handset, 0, second_mixer), 0);

    // Any value that differs from the stored one would do here; a read that missed the first
    // layer's write would not give it back.
    const uint32_t written = 4242;
    ASSERT_EQ(first.mixer_set_values(first_mixer, speaker_volume, 0, &written), 0);
    uint32_t read = 0;
    ASSERT_EQ(second.mixer_get_values(second_mixer, speaker_volume, 0, &read), 0);
    EXPECT_EQ(read, written);

    // This goes the other way round, from the second layer to the first. The handset is chosen
    // because the input device falls back to card 0, so the fallback could not pass for the
    // written value.
    ASSERT_EQ(second.set_preferred_device(sound_direction::input, handset), 0);
    // No device has this number, so a call that reported success without filling in the result
    // would fail the comparison.
    uint32_t preferred = 0xDEAD;
    ASSERT_EQ(first.preferred_device(sound_direction::input, preferred), 0);
    EXPECT_EQ(preferred, handset);

    // Handles belong to the layer that opened them.
    EXPECT_NE(second.mixer_close(first_mixer + second_mixer), 0);
}

TEST(VirtualState, UpdatesFromTwoProcessesAreNeverLost)
{
    virtual_system sound;
    constexpr int rounds = 200;
    // Each round reads the count and writes it back plus one inside a single update. If the lock
    // did not span both halves, two processes could read the same count n and both write n + 1,
    // losing one round.
    auto increment = [&] {
        for (int round = 0; round < rounds; ++round)
            if (!virtual_state_update(sound.dir(), [](virtual_state &state) {
                    std::vector<uint32_t> &value = state.controls[{card, speaker_volume}];
                    // The map creates an empty vector for a control it has not stored yet;
                    // resizing makes element 0 exist, starting at 0, before it is incremented.
                    value.resize(1);
                    ++value[0];
                }))
                return false;
        return true;
    };
    // Stored before the fork, so that both processes count up from the same 0.
    sound.set_control_value(card, speaker_volume, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit. Returning instead would carry it on through the rest of this
    // test and the tests after it, and destroy `sound` in both processes.
    if (child == 0)
        _exit(increment() ? 0 : 1);
    // Runs while the child does its own rounds. The result is only checked after waitpid, so that
    // a failure here does not leave the child unreaped.
    const bool parent_ok = increment();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(parent_ok);
    // 200 rounds in each process give 400; one overwritten update would leave less.
    EXPECT_EQ(sound.control_value(card, speaker_volume), 2u * rounds);
}

TEST(VirtualState, WhatDoesNotFitFallsBackToTheDescription)
{
    struct state_case {
        const char *what;
        std::string text;
    };
    // Each text would give a different answer if it were taken loosely. Cut to 32 bits, 4294967296
    // becomes 0 and 4294967297 becomes 1, which is the handset, so truncation shows up as a wrong
    // volume or device. The volume holds one value and the mux two, hence [1, 2] and [1] are wrong
    // counts. The last text is valid JSON with a volume of 5, and only its padding of 1048576
    // spaces takes it over the limit.
    const state_case cases[] = {
        {"not JSON", "{ \"controls\": "},
        {"not an object", "[1, 2]"},
        {"values of the wrong type", R"({ "controls": { "1": { "1": "loud", "4": [1, "x"] } }, "preferred": { "wave_in": "one" } })"},
        {"values of the wrong count", R"({ "controls": { "1": { "1": [1, 2], "4": [1] } } })"},
        {"a device that is gone", R"({ "preferred": { "wave_in": 7, "wave_out": 2 } })"},
        {"bad keys", R"({ "controls": { "x": { "1": [5] }, "1": { "-1": [5], "99999999999": [5] } } })"},
        {"numbers outside 32 bits",
         R"({ "controls": { "1": { "1": [4294967296], "4": [-1, 1] } }, "preferred": { "wave_in": -1, "wave_out": 4294967297 } })"},
        {"a file over 1 MiB", R"({ "controls": { "1": { "1": [5] } }, "preferred": { "wave_in": 1 } })" +
                                  std::string(1 << 20, ' ')},
    };
    for (const state_case &test : cases) {
        SCOPED_TRACE(test.what);
        // A new system for each case, so that the state written at the end of one case cannot hide
        // the bad text of the next.
        virtual_system sound;
        write_file(sound.dir() + "/state.json", test.text);
        // These four are the description's own values. No case asks for them, so seeing them shows
        // that the file's entries were passed over.
        EXPECT_EQ(sound.control_value(handset, speaker_volume), 32768u);
        EXPECT_EQ(sound.control_values(handset, recording_mux), (std::vector<uint32_t>{1, 0}));
        EXPECT_EQ(sound.preferred_device(sound_direction::input), card);
        EXPECT_EQ(sound.preferred_device(sound_direction::output), card);

        // The next write replaces the file whole.
        virtual_layer layer;
        // The update has to get past the unfit text and still store a state that reads back. The
        // value 9 is neither the default 32768 nor a value in any of the cases.
        sound_mixer_handle handle = 0;
        ASSERT_EQ(layer.mixer_open(handset, 0, handle), 0);
        const uint32_t value = 9;
        ASSERT_EQ(layer.mixer_set_values(handle, speaker_volume, 0, &value), 0);
        EXPECT_EQ(sound.control_value(handset, speaker_volume), value);
    }
}

TEST(VirtualState, WritesReplaceTheFileAndLeaveNothingBehind)
{
    virtual_system sound;
    virtual_state state;
    // A directory without a state file reads as an empty state and counts as success, unlike a
    // directory that does not exist.
    ASSERT_TRUE(virtual_state_read(sound.dir(), state));
    EXPECT_TRUE(state.controls.empty());
    EXPECT_FALSE(std::filesystem::exists(sound.dir() + "/state.json")); // reading creates no state

    sound.set_control_values(handset, recording_mux, {0, 1});
    // A reader that opened the file before a write still reads the whole old state: the write
    // replaced the file instead of rewriting it in place.
    std::ifstream before(sound.dir() + "/state.json");
    sound.set_preferred_device(sound_direction::output, handset);
    // Nothing was read through `before` until now, so this text comes from the file that was
    // opened before the second write.
    std::stringstream old_text;
    old_text << before.rdbuf();
    // The first write stored only the mux, whose key is "4"; wave_out came with the second.
    // Finding the one without the other identifies the old state.
    EXPECT_EQ(old_text.str().find("wave_out"), std::string::npos);
    EXPECT_NE(old_text.str().find("\"4\""), std::string::npos) << old_text.str();

    ASSERT_TRUE(virtual_state_read(sound.dir(), state));
    EXPECT_EQ(state.controls.at({handset, recording_mux}), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(state.preferred_out, std::optional<uint32_t>(handset));
    // A device that was never chosen stays an empty optional, so it cannot be mistaken for device
    // 0.
    EXPECT_FALSE(state.preferred_in.has_value());

    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(sound.dir()))
        files.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before the comparison.
    // The lock file stays between writes, while a leftover temporary file would show up as an
    // extra name.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"description.json", "state.json", "state.lock"}));
}

TEST(VirtualState, AnUnusableDirectoryFailsReadsAndWrites)
{
    virtual_system sound;
    const std::string missing = sound.dir() + "/missing";
    virtual_state state;
    EXPECT_FALSE(virtual_state_read(missing, state));
    // The change does nothing, so the failure can only come from the directory.
    EXPECT_FALSE(virtual_state_update(missing, [](virtual_state &) {}));
}

// No one but the user may write the directory, yet a link found in it is never followed: the
// state and its lock are the directory's own files, or the call fails.
TEST(VirtualState, LinksInTheDirectoryAreNeverFollowed)
{
    // calls_work tells whether setting and getting a value through the layer still succeed with a
    // link planted under that name.
    const struct {
        const char *name;
        bool calls_work;
    } cases[] = {
        {"state.json", true},      // no state: replaced by a file of the directory's own
        {"state.lock", false},     // no lock: no state either
        {"state.json.new", true},  // the temporary file's name is never a fixed one
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        virtual_system sound;
        const temp_dir outside;
        const std::string victim = outside.file("victim"), missing = outside.file("missing");
        write_file(victim, "the victim's own text");
        const std::string planted = sound.dir() + "/" + c.name;
        virtual_layer layer;
        sound_mixer_handle handle = 0;
        // Opened before any link is planted, so that the calls under test are the set and the get,
        // not the open.
        ASSERT_EQ(layer.mixer_open(handset, 0, handle), 0);
        // The two targets catch different mistakes: following a link to `victim` would overwrite
        // its text, and following one to `missing` would create that file.
        for (const std::string &target : {victim, missing}) {
            // Removes the link itself, not its target, or whatever file a write has put in its
            // place; create_symlink throws when the name is taken.
            std::filesystem::remove(planted);
            std::filesystem::create_symlink(target, planted);
            const uint32_t written = 4242;
            EXPECT_EQ(layer.mixer_set_values(handle, speaker_volume, 0, &written) == 0, c.calls_work);
            uint32_t read = 0;
            EXPECT_EQ(layer.mixer_get_values(handle, speaker_volume, 0, &read) == 0, c.calls_work);
            if (c.calls_work) {
                EXPECT_EQ(read, written);
            }
        }
        EXPECT_EQ(read_text_file(victim), "the victim's own text");
        EXPECT_FALSE(std::filesystem::exists(missing));
    }
}

TEST(VirtualState, ALockKeptElsewhereFailsTheCallAfterABoundedWait)
{
    virtual_system sound;
    sound.set_control_value(handset, speaker_volume, 100);
    const int kept = open((sound.dir() + "/state.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(kept, 0);
    ASSERT_EQ(flock(kept, LOCK_EX), 0); // another open file: its lock conflicts as another process's
    const log_capture log;
    virtual_state state;
    // Only this test can release the lock, and it does so further down, so a wait without a limit
    // would hang here.
    EXPECT_FALSE(virtual_state_read(sound.dir(), state));
    EXPECT_FALSE(virtual_state_update(sound.dir(), [](virtual_state &changed) { changed.preferred_in = 1; }));
    const std::string logged = log.text();
    const std::string line = sound.dir() + "/state.lock stayed locked by another process";
    // Two calls failed, but one line is expected. When the line is missing altogether, npos + 1
    // wraps to 0 and the second search finds nothing either, so only the first check fails.
    const auto first = logged.find(line);
    EXPECT_NE(first, std::string::npos) << logged;
    EXPECT_EQ(logged.find(line, first + 1), std::string::npos) << "logged once while it lasts: " << logged;

    // Closing the only descriptor of this open file releases its lock, and the same update can now
    // succeed.
    close(kept);
    ASSERT_TRUE(virtual_state_update(sound.dir(), [](virtual_state &changed) { changed.preferred_in = 1; }));
    ASSERT_TRUE(virtual_state_read(sound.dir(), state));
    EXPECT_EQ(state.preferred_in, std::optional<uint32_t>(1));
    EXPECT_EQ(sound.control_value(handset, speaker_volume), 100u);
}

} // namespace
