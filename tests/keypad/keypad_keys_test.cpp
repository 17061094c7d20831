// The key table and the setting that adds codes.
#include "keypad/keypad_keys.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

namespace {

// Runs table-driven checks on the two halves of key decoding, with no device or module involved.
// The first test looks codes up with an empty list of added codes, so the built-in table alone
// decides. The second parses setting strings and passes the parsed list back into the same lookup,
// so it covers both the parsing and the precedence of added codes.
TEST(KeypadKeys, TheTableGivesCharactersTheHookAndCodesAboveTheBase)
{
    struct {
        uint16_t code;
        keypad_role role;
        uintptr_t key;
    } const cases[] = {
        {KEY_NUMERIC_0, keypad_role::key, '0'},    {KEY_NUMERIC_9, keypad_role::key, '9'},
        {KEY_NUMERIC_STAR, keypad_role::key, '*'}, {KEY_NUMERIC_POUND, keypad_role::key, '#'},
        {KEY_KP0, keypad_role::key, '0'},          {KEY_KP1, keypad_role::key, '1'},
        {KEY_KP9, keypad_role::key, '9'},          {KEY_KPASTERISK, keypad_role::key, '*'},
        {KEY_1, keypad_role::key, '1'},            {KEY_0, keypad_role::key, '0'},
        {KEY_PHONE, keypad_role::hook, 0},         {KEY_PICKUP_PHONE, keypad_role::pick_up, 0},
        {KEY_HANGUP_PHONE, keypad_role::hang_up, 0},
        {KEY_MICMUTE, keypad_role::key, 0x10000 + KEY_MICMUTE},
        {KEY_A, keypad_role::key, 0x10000 + KEY_A}, {0, keypad_role::key, 0x10000},
        {KEY_MAX, keypad_role::key, 0x10000 + KEY_MAX},
    };
    for (const auto &c : cases) {
        const keypad_meaning meaning = keypad_meaning_of(c.code, {});
        EXPECT_EQ(meaning.role, c.role) << c.code;
        // For the hook roles the 0 in the case is only a filler and is not compared here.
        if (c.role == keypad_role::key) {
            EXPECT_EQ(meaning.key, c.key) << c.code;
        }
    }
}

TEST(KeypadKeys, TheSettingAddsCodesAheadOfTheTableAndNamesWhatItLeavesOut)
{
    // Spaces, tabs and commas all separate entries, and empty ones between them are dropped
    // without being refused. Codes end at 0x2ff, so 0x300 is refused while 0x2ff is taken; refused
    // entries come back verbatim, in order, joined by single spaces.
    struct {
        const char *setting;
        std::vector<std::pair<uint16_t, keypad_meaning>> added;
        const char *refused;
    } const cases[] = {
        {"", {}, ""},
        {"0x2fe=hook", {{0x2fe, {keypad_role::hook, 0}}}, ""},
        {" 700=#,701=*\t702=5 ,, ", {{700, {keypad_role::key, '#'}}, {701, {keypad_role::key, '*'}}, {702, {keypad_role::key, '5'}}}, ""},
        {"703=pickup 704=hangup", {{703, {keypad_role::pick_up, 0}}, {704, {keypad_role::hang_up, 0}}}, ""},
        {"2=9", {{KEY_1, {keypad_role::key, '9'}}}, ""}, // overrides the table
        {"0x300=1 -1=1 x=1 5= =5 5=55 5=a 5 0x2ff=1",
         {{0x2ff, {keypad_role::key, '1'}}}, "0x300=1 -1=1 x=1 5= =5 5=55 5=a 5"},
    };
    for (const auto &c : cases) {
        // Starts non-empty so that a parse refusing nothing must still clear it.
        std::string refused = "stale";
        const std::vector<keypad_added_code> added = keypad_parse_added_codes(c.setting, refused);
        EXPECT_EQ(refused, c.refused) << c.setting;
        // Must stop the test on a mismatch, since the loop below indexes c.added by the size of
        // added.
        ASSERT_EQ(added.size(), c.added.size()) << c.setting;
        for (size_t i = 0; i < added.size(); ++i) {
            EXPECT_EQ(added[i].code, c.added[i].first) << c.setting;
            // Goes through the lookup instead of reading the parsed entry: for "2=9", code 2 is
            // KEY_1, which must now give '9' and not the table's '1'.
            const keypad_meaning meaning = keypad_meaning_of(added[i].code, added);
            EXPECT_EQ(meaning.role, c.added[i].second.role) << c.setting;
            EXPECT_EQ(meaning.key, c.added[i].second.key) << c.setting;
        }
    }
}

} // namespace
