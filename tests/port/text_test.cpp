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
