/*
 * Converts between UTF-16, UTF-8 and code points. append_utf8 is the one encoder, shared by the
 * UTF-16 conversion and utf8_append, and utf8_decode the one decoder. The functions that clean
 * text walk it with utf8_decode, whose length result moves them on by a whole character or by a
 * single bad byte. UTF-16 input is refused as a whole when it is malformed or too long, while bad
 * UTF-8 is replaced and the walk goes on.
 */
#include "port/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends the UTF-8 form of `code_point`; false when it does not fit in `capacity`.
bool append_utf8(uint32_t code_point, char *out, size_t &used, size_t capacity)
{
    unsigned char bytes[4];
    size_t count;
    if (code_point < 0x80) {
        bytes[0] = static_cast<unsigned char>(code_point);
        count = 1;
    } else if (code_point < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (code_point >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
        count = 2;
    } else if (code_point < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (code_point >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<unsigned char>(0xF0 | (code_point >> 18));
        bytes[1] = static_cast<unsigned char>(0x80 | ((code_point >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
        count = 4;
    }
    // Checked before copying, so a character is written whole or not at all: with 510 of 511 bytes
    // used, a two-byte character is refused and `used` stays 510.
    if (used + count > capacity)
        return false;
    memcpy(out + used, bytes, count);
    used += count;
    return true;
}

template <class Unit>
bool convert_utf16(const Unit *name, utf8_name &out)
{
    memset(out.text, 0, sizeof out.text);
    if (!name)
        return false;

    // One byte is held back, so the zero-filled buffer stays terminated however long the name is.
    constexpr size_t capacity = utf8_name_bytes - 1;
    size_t used = 0;
    for (const Unit *unit = name; *unit; ++unit) {
        uint32_t code_point = *unit;
        // Reading unit[1] stays inside the string, since *unit is not the terminator; at the end
        // it reads the terminating zero, which is no low surrogate.
        const bool pair = is_high_surrogate(*unit) && is_low_surrogate(unit[1]);
        if (pair) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (unit[1] - 0xDC00);
            ++unit;
        }
        // The helpers take a char16_t, so a combined 0x1D800 would be narrowed to 0xD800 and look
        // like a surrogate; `!pair` prevents that.
        const bool lone_surrogate = !pair && (is_high_surrogate(code_point) || is_low_surrogate(code_point));
        if (lone_surrogate || !append_utf8(code_point, out.text, used, capacity)) {
            memset(out.text, 0, sizeof out.text);
            return false;
        }
    }
    return true;
}

} // namespace

bool utf16_to_utf8(const char16_t *name, utf8_name &out)
{
    return convert_utf16(name, out);
}

#ifdef _WIN32
bool utf16_to_utf8(const wchar_t *name, utf8_name &out)
{
    return convert_utf16(name, out);
}
#endif

char32_t utf8_decode(std::string_view text, size_t at, size_t &length)
{
    constexpr char32_t replacement = 0xFFFD;
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t first = byte(at);
    // Stays 1 on each failure below, so the caller resumes at the very next byte and a valid
    // character after a broken one is kept.
    length = 1;
    if (first < 0x80)
        return first;
    size_t extra;
    char32_t point;
    // The smallest code point that needs this many bytes. C0 80 decodes to 0, below 0x80, and is
    // rejected as overlong.
    char32_t least;
    if ((first & 0xE0) == 0xC0) {
        extra = 1, point = first & 0x1F, least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        extra = 2, point = first & 0x0F, least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        extra = 3, point = first & 0x07, least = 0x10000;
    } else {
        return replacement;
    }
    // The last byte needed is at `at + extra`, so a sequence cut off by the end of the text is
    // caught before it is read.
    if (at + extra >= text.size())
        return replacement;
    for (size_t i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return replacement;
        point = point << 6 | (byte(at + i) & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return replacement;
    length = extra + 1;
    return point;
}

void utf8_append(std::string &out, char32_t point)
{
    char bytes[4];
    size_t used = 0;
    // Four bytes hold the longest form, so the result needs no check.
    append_utf8(point, bytes, used, sizeof bytes);
    out.append(bytes, used);
}

std::string utf8_well_formed(std::string_view text, size_t max_bytes)
{
    std::string out;
    for (size_t at = 0, length = 0; at < text.size(); at += length) {
        const size_t before = out.size();
        utf8_append(out, utf8_decode(text, at, length));
        // Measured on the output, because a bad byte grows into the three bytes of U+FFFD: with
        // max_bytes 2, a lone 0xFF yields an empty string.
        if (out.size() > max_bytes) {
            out.resize(before);
            break;
        }
    }
    return out;
}

bool is_control_character(char32_t point)
{
    return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

void append_control_escape(std::string &out, char32_t point)
{
    if (point == '\n') {
        out += "\\n";
    } else if (point == '\r') {
        out += "\\r";
    } else if (point == '\t') {
        out += "\\t";
    } else {
        char escape[16];
        std::snprintf(escape, sizeof escape, point < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(point));
        out += escape;
    }
}

std::string utf8_one_line(std::string_view text)
{
    std::string out;
    for (size_t at = 0, length = 0; at < text.size(); at += length) {
        const char32_t point = utf8_decode(text, at, length);
        if (is_control_character(point))
            append_control_escape(out, point);
        else
            utf8_append(out, point);
    }
    return out;
}

void utf8_copy(char *out, size_t bytes, std::string_view text)
{
    if (!out || bytes == 0)
        return;
    const std::string copied = utf8_well_formed(text, bytes - 1);
    // The limit of bytes - 1 leaves room for the terminating zero, which the + 1 copies along.
    memcpy(out, copied.c_str(), copied.size() + 1);
}
