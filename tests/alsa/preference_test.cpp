// The preferred devices as alsa-lib's configuration holds them: which card a configuration makes
// the default of each direction, and the marked block in ~/.asoundrc that the layer writes,
// replacing only itself and keeping everything else byte for byte.
#include "sound/alsa/alsa_preference.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The order is part of the tests, which expect positions in this list: 0 is a kernel card, 1 a
// card defined in the configuration and 2 a card that can only play. In pcm, index 0 is playback
// and index 1 capture.
std::vector<alsa_card> test_cards()
{
    alsa_card kernel;
    kernel.ctl_name = "hw:1";
    kernel.id = "PHONE";
    kernel.name = "HOLTEK USB PHONE";
    kernel.kernel_index = 1;
    kernel.pcm[0] = kernel.pcm[1] = "hw:1,0";
    alsa_card configured;
    configured.ctl_name = "other";
    configured.id = "Device";
    configured.name = "USB Audio Device";
    configured.pcm[0] = configured.pcm[1] = "other";
    configured.pcm_channels[0] = configured.pcm_channels[1] = 2;
    // A copy, so it shares its id and name with card 1. Just the ctl_name and the PCM names tell
    // the two apart.
    alsa_card playback_only = configured;
    playback_only.ctl_name = playback_only.pcm[0] = "speaker";
    // An empty PCM name means that the card lacks this direction, so it can never be the preferred
    // input.
    playback_only.pcm[1].clear();
    return {kernel, configured, playback_only};
}

// A block maker that gives `block` whatever the file holds.
alsa_block_maker always(const std::string &block)
{
    return [block](const std::string &) { return block; };
}

// A configuration tree made of `text` alone.
struct config_tree {
    // A constructor cannot assert, so the result of loading is kept in loaded for the test to
    // check before it uses the tree.
    explicit config_tree(const std::string &text)
    {
        // Starts from an empty root and not from alsa-lib's global configuration, so the settings
        // of the machine running the tests play no part.
        snd_config_top(&top);
        snd_input_t *input = nullptr;
        snd_input_buffer_open(&input, text.data(), static_cast<ssize_t>(text.size()));
        loaded = snd_config_load(top, input);
        snd_input_close(input);
    }
    ~config_tree() { snd_config_delete(top); }
    snd_config_t *top = nullptr;
    // Differs from 0, the value that means the text was parsed.
    int loaded = -1;
};

TEST(AlsaPreference, TheConfigurationNamesTheDefaultCardOfEachDirection)
{
    const std::vector<alsa_card> cards = test_cards();
    struct row {
        const char *config;
        int output;
        int input;
    };
    const row rows[] = {
        {"", -1, -1},
        {"defaults.pcm.card 1", 0, 0},
        {"defaults.pcm.card \"PHONE\"", 0, 0},
        {"defaults.pcm.card \"1\"", 0, 0},
        {"defaults.pcm.card 0", -1, -1}, // no such kernel card here
        {"pcm.default { type asym playback.pcm \"other\" capture.pcm { type plug slave.pcm \"hw:PHONE,0\" } }", 1, 0},
        {"pcm.default { type asym playback.pcm { type plug slave { pcm \"plughw:1\" } } capture.pcm \"other\" }", 0, 1},
        {"pcm.default { type asym playback.pcm \"speaker\" capture.pcm \"speaker\" }", 2, -1},
        {"pcm.default { type asym playback.pcm \"hw:CARD=PHONE,DEV=0\" capture.pcm \"nothing\" }", 0, -1},
        // A default that leads to a PCM decides alone; the card setting beside it is not read.
        {"defaults.pcm.card 1 pcm.default { type asym playback.pcm \"other\" }", 1, -1},
        {"defaults.pcm.card 1 pcm.default { type plug slave.pcm \"other\" }", 1, 1},
        {"defaults.pcm.card 1 pcm.default \"other\"", 1, 1},
        {"pcm.default { type hw card 1 }", 0, 0},
        {"pcm.default { type hw card \"PHONE\" device 0 }", 0, 0},
        {"defaults.pcm.card 1 pcm.default { type hw card 1 device 3 }", -1, -1},
        {"defaults.pcm.card 1 pcm.default { type plug slave.pcm \"null\" }", -1, -1},
        // Through PCMs of the user's own, as alsa-lib opens them.
        {"pcm.after { type plug slave.pcm \"other\" } pcm.default { type plug slave.pcm \"after\" }", 1, 1},
        {"pcm.after \"speaker\" pcm.default { type asym playback.pcm \"after\" capture.pcm \"hw:1\" }", 2, 0},
        {"pcm.mixed { type dmix slave { pcm \"hw:1,0\" } } pcm.default { type plug slave.pcm \"mixed\" }", 0, 0},
        {"pcm.a \"b\" pcm.b \"a\" defaults.pcm.card 1 pcm.default \"a\"", 0, 0},
        // A default that the configuration alone does not lead to a PCM leaves the card setting
        // to decide.
        {"defaults.pcm.card 1 pcm.default { type pulse }", 0, 0},
        {"defaults.pcm.card 1 pcm.default { type hw card \"$CARD\" }", 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.config);
        const config_tree config(r.config);
        ASSERT_EQ(config.loaded, 0);
        EXPECT_EQ(alsa_configured_preference(config.top, cards, sound_direction::output), r.output);
        EXPECT_EQ(alsa_configured_preference(config.top, cards, sound_direction::input), r.input);
    }
}

TEST(AlsaPreference, AWrittenBlockReadsBackAsTheCardsItNames)
{
    const std::vector<alsa_card> cards = test_cards();
    struct row {
        const alsa_card *output;
        const alsa_card *input;
    };
    // The pointers must lead into this test's own list, because the expected position is found by
    // subtracting its start. The last row has no output, so its block must leave that direction
    // without a default.
    for (const row r : {row{&cards[0], &cards[1]}, row{&cards[1], &cards[0]}, row{&cards[2], &cards[1]},
                        row{nullptr, &cards[0]}}) {
        const std::string block = alsa_preference_block(r.output, r.input);
        SCOPED_TRACE(block);
        const config_tree config(block);
        ASSERT_EQ(config.loaded, 0);
        EXPECT_EQ(alsa_configured_preference(config.top, cards, sound_direction::output),
                  r.output ? static_cast<int>(r.output - cards.data()) : -1);
        EXPECT_EQ(alsa_configured_preference(config.top, cards, sound_direction::input),
                  static_cast<int>(r.input - cards.data()));
    }
}

// `text` with every line feed made a carriage return and a line feed.
std::string crlf(const std::string &text)
{
    std::string converted;
    for (const char c : text)
        converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return converted;
}

TEST(AlsaPreference, TheBlockReplacesOnlyItself)
{
    const std::string block = alsa_preference_block(&test_cards()[1], &test_cards()[1]);
    const std::string old_block = std::string(alsa_block_begin) + "\nctl.!default \"x\"\n" + alsa_block_end + "\n";
    struct row {
        const char *name;
        std::string before;
        std::optional<std::string> after; // none: refused
    };
    const row rows[] = {
        {"an empty file gets the block", "", block},
        {"a file without one gets it appended", "pcm.a { type hw }\n", "pcm.a { type hw }\n" + block},
        {"a last line without its end is ended first", "pcm.a { type hw }", "pcm.a { type hw }\n" + block},
        {"a block in the middle is replaced in place", "# mine\n" + old_block + "pcm.b \"a\"\n",
         "# mine\n" + block + "pcm.b \"a\"\n"},
        {"a block at the very end without a line end", "x 1\n" + old_block.substr(0, old_block.size() - 1),
         "x 1\n" + block},
        {"a marker inside another line is no marker", std::string("# see ") + alsa_block_begin + " here\n",
         std::string("# see ") + alsa_block_begin + " here\n" + block},
        {"a begun block without its end is left alone", std::string(alsa_block_begin) + "\npcm.c 1\n", std::nullopt},
        // An editor's or a copy's line ends and trailing blanks do not hide the markers.
        {"a block with CRLF line ends", "x 1\r\n" + crlf(old_block) + "y 2\r\n", "x 1\r\n" + block + "y 2\r\n"},
        {"markers with trailing blanks", std::string(alsa_block_begin) + " \t\nz 3\n" + alsa_block_end + "  \n# after\n",
         block + "# after\n"},
        {"a CRLF block at the very end", "x 1\n" + crlf(old_block), "x 1\n" + block},
        // Two blocks (left by a writer that did not recognise the first) become one.
        {"a second whole block goes", old_block + "# between\n" + crlf(old_block) + "# after\n",
         block + "# between\n# after\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(alsa_replace_block(r.before, block), r.after);
    }
}

// A configured card's name goes into the block quoted; whatever its bytes, alsa-lib reads the card
// back from the file, unless a line of it would read as a marker and end the block early.
TEST(AlsaPreference, ACardOfAnyNameReadsBackUnlessALineOfItIsAMarker)
{
    const std::string marker_line = std::string("x\n") + alsa_block_end + "\npcm.planted 1";
    for (const std::string &name : {std::string("line1\nline2"), std::string("quote \" back\\ tab\t"),
                                   std::string("# >>> not quite a marker\n"), marker_line,
                                   std::string("y\r\n") + alsa_block_begin + " \r\nz"}) {
        SCOPED_TRACE(name);
        alsa_card card;
        card.ctl_name = card.pcm[0] = card.pcm[1] = name;
        const std::vector<alsa_card> cards = {test_cards()[0], card};
        std::string why;
        const std::optional<std::string> put = alsa_put_block("# mine\n", alsa_preference_block(&card, &card), why);
        const bool carries = name.find(alsa_block_end) == std::string::npos && name.find(alsa_block_begin) == std::string::npos;
        ASSERT_EQ(put.has_value(), carries) << why;
        if (!carries) {
            EXPECT_NE(why.find("markers"), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(alsa_block_preference(*put, cards, sound_direction::output), 1);
        EXPECT_EQ(alsa_block_preference(*put, cards, sound_direction::input), 1);
        EXPECT_EQ(alsa_replace_block(*put, alsa_preference_block(&card, &card)), put);
    }
}

TEST(AlsaPreference, WritingKeepsTheFileItsModeAndItsLink)
{
    temp_dir dir;
    const std::string block = alsa_preference_block(&test_cards()[1], &test_cards()[1]);
    const std::string created = dir.file("created");
    ASSERT_EQ(alsa_write_block(created, always(block)).error, 0);
    EXPECT_EQ(read_text_file(created), block);

    const std::string target = dir.file("dotfiles-asoundrc");
    const std::string link = dir.file(".asoundrc");
    {
        std::ofstream file(target, std::ios::binary);
        file << "pcm.mine { type hw card 0 }";
    }
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(alsa_write_block(link, always(block)).error, 0);
    struct stat status {};
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(read_text_file(target), "pcm.mine { type hw card 0 }\n" + block);

    // Unfinished edits are not guessed at: the file stays as it is.
    const std::string unfinished = std::string(alsa_block_begin) + "\n";
    {
        std::ofstream file(target, std::ios::binary | std::ios::trunc);
        file << unfinished;
    }
    EXPECT_EQ(alsa_write_block(link, always(block)).error, EINVAL);
    EXPECT_EQ(read_text_file(target), unfinished);
    // Nothing is left behind in the folder but the files' lock files.
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"created", "created.phoneaud.lock", "dotfiles-asoundrc",
                                            "dotfiles-asoundrc.phoneaud.lock", ".asoundrc"}));
}

TEST(AlsaPreference, ThePrivateStateRoundTripsAndAMissingOneIsEmpty)
{
    temp_dir dir;
    const std::string path = dir.file("state/phoneaud/alsa-preferred");
    alsa_private_preference preference;
    // Filled beforehand to show that reading clears old values: a missing file counts as a
    // successful read of an empty preference.
    preference.card[0] = "x";
    ASSERT_TRUE(alsa_private_preference_read(path, preference));
    EXPECT_EQ(preference.card[0], "");
    preference.card[0] = "handset";
    preference.card[1] = "hw:2";
    // The two folders above the file do not exist in the new directory, so writing has to create
    // them.
    ASSERT_EQ(alsa_private_preference_write(path, preference), 0);
    // A fresh object, so the values compared below can only have come from the file.
    alsa_private_preference read;
    ASSERT_TRUE(alsa_private_preference_read(path, read));
    EXPECT_EQ(read.card[0], "handset");
    EXPECT_EQ(read.card[1], "hw:2");
}

} // namespace
