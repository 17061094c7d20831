// UTF-16 names to the platform's 8-bit encoding: what fits, what is refused.
#include "port/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

bool all_zero_from(const utf8_name &name, size_t from)
{
    return std::all_of(name.text + from, name.text + utf8_name_bytes, [](char c) { return c == 0; });
}

} // namespace

TEST(Utf16ToAnsi, ConvertsAndZeroFills)
{
    const struct {
        std::u16string name;
        std::string expected;
    } cases[] = {
        {u"", ""},
        {u"/tmp/a.wav", "/tmp/a.wav"},
        {u"caf\u00e9-\u00fcber.mp3", "caf\xc3\xa9-\xc3\xbc" "ber.mp3"},
        {u"\u6587\u4ef6.wav", "\xe6\x96\x87\xe4\xbb\xb6.wav"},
        {u"\U0001F3B5.ogg", "\xf0\x9f\x8e\xb5.ogg"},
    };
    for (const auto &c : cases) {
        utf8_name out;
        memset(out.text, 'x', sizeof out.text);
        ASSERT_TRUE(utf16_to_utf8(c.name.c_str(), out)) << c.expected;
        EXPECT_EQ(std::string(out.text), c.expected);
        EXPECT_TRUE(all_zero_from(out, c.expected.size()));
    }
}

TEST(Utf16ToAnsi, RefusesWhatDoesNotFitOrIsNotUtf16)
{
    const struct {
        std::u16string name;
        bool accepted;
        const char *why;
    } cases[] = {
        {std::u16string(511, u'a'), true, "511 bytes fit"},
        {std::u16string(512, u'a'), false, "512 bytes do not"},
        {std::u16string(255, u'\u00e9') + u"a", true, "255 two-byte characters and one more: 511 bytes"},
        {std::u16string(256, u'\u00e9'), false, "256 two-byte characters: 512 bytes"},
        {std::u16string(u"a\xD800" u"b"), false, "a lone high surrogate"},
        {std::u16string(u"a\xDC00"), false, "a lone low surrogate"},
        {std::u16string(u"a\xD83D"), false, "a high surrogate at the end"},
    };
    for (const auto &c : cases) {
        utf8_name out;
        EXPECT_EQ(utf16_to_utf8(c.name.c_str(), out), c.accepted) << c.why;
        if (!c.accepted) {
            EXPECT_TRUE(all_zero_from(out, 0)) << c.why << ": nothing half-written";
        }
    }
    utf8_name out;
    EXPECT_FALSE(utf16_to_utf8(nullptr, out));
}

// Names from elsewhere are handed on as well-formed UTF-8: what is not is replaced, and a cut to
// a size ends at a character's end.
TEST(WellFormedUtf8, ReplacesWhatIsNotUtf8AndCutsBetweenCharacters)
{
    const std::string replaced = "\xef\xbf\xbd"; // U+FFFD
    const struct {
        std::string given;
        size_t max_bytes;
        std::string expected;
    } cases[] = {
        {"HOLTEK USB PHONE", std::string::npos, "HOLTEK USB PHONE"},
        {"K\xc3\xa4rtchen \xe2\x82\xac \xf0\x9f\x93\x9e", std::string::npos, "K\xc3\xa4rtchen \xe2\x82\xac \xf0\x9f\x93\x9e"},
        {"Bad \xff\xfe Card", std::string::npos, "Bad " + replaced + replaced + " Card"},
        {"cut \xc3", std::string::npos, "cut " + replaced},                // a character cut after its first byte
        {"cut \xe2\x82", std::string::npos, "cut " + replaced + replaced}, // each stray byte on its own
        {"\xc0\xaf overlong", std::string::npos, replaced + replaced + " overlong"},
        {"\xed\xa0\x80 surrogate", std::string::npos, replaced + replaced + replaced + " surrogate"},
        {"\xf4\x90\x80\x80 beyond", std::string::npos, replaced + replaced + replaced + replaced + " beyond"},
        {"stray \x80 continuation", std::string::npos, "stray " + replaced + " continuation"},
        {std::string("nul\0kept", 8), std::string::npos, std::string("nul\0kept", 8)},
        // Cut to a size: never inside a character, a replacement included.
        {"ab\xc3\xa4", 3, "ab"},
        {"ab\xc3\xa4", 4, "ab\xc3\xa4"},
        {"a\xff", 3, "a"},
        {"a\xff", 4, "a" + replaced},
        {"abc", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.given) + " in " + std::to_string(c.max_bytes));
        EXPECT_EQ(utf8_well_formed(c.given, c.max_bytes), c.expected);
    }
}

TEST(WellFormedUtf8, CopiesIntoABufferWithItsZero)
{
    char out[6];
    std::fill(std::begin(out), std::end(out), 'x');
    utf8_copy(out, sizeof out, "abcd\xc3\xa4"); // five bytes of room: the two-byte character does not fit
    EXPECT_STREQ(out, "abcd");
    utf8_copy(out, sizeof out, "a\xff");
    EXPECT_STREQ(out, "a\xef\xbf\xbd");
    utf8_copy(out, 1, "abc");
    EXPECT_STREQ(out, "");
    out[0] = 'x';
    utf8_copy(out, 0, "abc"); // no room, not even for the zero: nothing written
    EXPECT_EQ(out[0], 'x');
    utf8_copy(out, sizeof out, out + 1); // overlapping the text it copies: "\xef\xbf\xbd" from before
    EXPECT_STREQ(out, "\xef\xbf\xbd");
}
