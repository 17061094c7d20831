// The tool's parts that decide on their own: how text from elsewhere is shown, and when a
// recording's input counts as lost.
#include "input_watch.h"
#include "safe_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace std::chrono_literals;

// Whether `text` is valid UTF-8: nlohmann refuses to write anything else.
bool valid_utf8(const std::string &text)
{
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::exception &) {
        return false;
    }
}

// Whether `text` holds a control character: C0, DEL, or C1 (U+0080 to U+009F).
bool has_control(const std::string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

const std::string replacement = "\xef\xbf\xbd"; // U+FFFD

} // namespace

TEST(SafeText, EveryByteValueGivesOneSafeLineAndValidJson)
{
    for (int value = 0; value < 256; ++value) {
        const std::string text = std::string("a") + static_cast<char>(value) + "b";
        const std::string shown = shown_text(text);
        EXPECT_FALSE(has_control(shown)) << value;
        EXPECT_TRUE(valid_utf8(shown)) << value;
        const nlohmann::json parsed = nlohmann::json::parse(json_string(text)); // throws when invalid
        const std::string expected = value < 0x80 ? text : "a" + replacement + "b";
        EXPECT_EQ(parsed.get<std::string>(), expected) << value;
    }
}

TEST(SafeText, ControlCharactersAreEscapedAndBrokenCharactersReplaced)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"line1\nline2", "line1\\nline2"},
        {"\r\t", "\\r\\t"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"back\\slash", "back\\\\slash"},
        {"\x7f", "\\x7f"},
        {"\xc2\x85\xc2\x9b", "\\u0085\\u009b"},                 // NEL, CSI: C1 controls
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"}, // kept
        {"\xc0\xaf", replacement + replacement},               // an overlong form
        {"\xed\xa0\x80", replacement + replacement + replacement}, // a surrogate
        {"\xf4\x90\x80\x80", replacement + replacement + replacement + replacement}, // beyond U+10FFFF
        {"end \xe2\x82", "end " + replacement + replacement},  // a character cut at the end
        {"\xff\xfe", replacement + replacement},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shown_text(c.text), c.shown) << c.shown;
        EXPECT_TRUE(nlohmann::json::accept(json_string(c.text))) << c.shown;
    }
    EXPECT_EQ(json_string("a\"b\\c\nd\x1b"), "\"a\\\"b\\\\c\\nd\\u001b\"");
}

TEST(SafeText, PaddingCountsCharactersNotBytes)
{
    EXPECT_EQ(padded("\xc3\xa9", 3), "\xc3\xa9  ");
    EXPECT_EQ(padded("abcd", 3), "abcd");
}

TEST(InputWatch, AnInputThatStopsDeliveringIsLostAfterItsPatience)
{
    const auto start = input_watch::clock::time_point{} + 100s;
    input_watch watch(start);
    auto now = start;
    // A stream's first block may take a while.
    for (; now < start + 14s; now += 200ms)
        watch.note(0, now);
    EXPECT_FALSE(watch.lost(now));
    // Then blocks of 20 ms of sound every 20 ms, looked at every 200 ms.
    long long recorded = 0;
    for (const auto until = now + 3s; now < until; now += 200ms)
        watch.note(recorded += 200, now);
    const auto last_sound = now - 200ms;
    for (; now < last_sound + 4900ms; now += 200ms)
        watch.note(recorded, now);
    EXPECT_FALSE(watch.lost(now)) << "a few seconds without sound are allowed";
    for (; now < last_sound + 5200ms; now += 200ms)
        watch.note(recorded, now);
    EXPECT_TRUE(watch.lost(now));
}

TEST(InputWatch, AFirstBlockThatNeverComesIsLost)
{
    const auto start = input_watch::clock::time_point{} + 100s;
    input_watch watch(start);
    auto now = start;
    for (; now <= start + 15200ms; now += 200ms)
        watch.note(0, now);
    EXPECT_TRUE(watch.lost(now));
}

TEST(InputWatch, ASlowlyPacedInputIsNotTakenForALostOne)
{
    const auto start = input_watch::clock::time_point{} + 100s;
    input_watch watch(start);
    auto now = start;
    long long recorded = 0;
    // A block every 3 s: eight such waits may pass.
    for (int block = 0; block < 4; ++block) {
        for (const auto until = now + 3s; now < until; now += 200ms)
            watch.note(recorded, now);
        watch.note(recorded += 20, now);
    }
    for (const auto until = now + 20s; now < until; now += 200ms)
        watch.note(recorded, now);
    EXPECT_FALSE(watch.lost(now)) << "20 s is within eight waits of 3 s";
}

TEST(InputWatch, TimeTheProcessSpentStoppedIsNotCounted)
{
    const auto start = input_watch::clock::time_point{} + 100s;
    input_watch watch(start);
    auto now = start;
    long long recorded = 0;
    for (const auto until = now + 2s; now < until; now += 200ms)
        watch.note(recorded += 200, now);
    now += 60s; // Ctrl-Z, and fg a minute later
    watch.note(recorded, now);
    EXPECT_FALSE(watch.lost(now));
    for (const auto until = now + 6s; now < until; now += 200ms)
        watch.note(recorded, now);
    EXPECT_TRUE(watch.lost(now)) << "after the continue the patience counts again";
}
