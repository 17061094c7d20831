#include "safe_text.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes the UTF-8 character at `at`: its code point and length, or the replacement character
// and a length of 1 for a byte that does not start a well-formed character (an overlong form, a
// surrogate, beyond U+10FFFF, a cut sequence).
char32_t decode(const std::string &text, size_t at, size_t &length)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t first = byte(at);
    length = 1;
    if (first < 0x80)
        return first;
    size_t extra;
    char32_t point;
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

void append_utf8(std::string &out, char32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | point >> 18);
        out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

bool is_control(char32_t point)
{
    return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

std::string escape(const char *format, char32_t point)
{
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(point));
    return text;
}

} // namespace

std::string shown_text(const std::string &text)
{
    std::string out;
    for (size_t at = 0, length = 0; at < text.size(); at += length) {
        const char32_t point = decode(text, at, length);
        if (point == '\\')
            out += "\\\\";
        else if (point == '\n')
            out += "\\n";
        else if (point == '\t')
            out += "\\t";
        else if (point == '\r')
            out += "\\r";
        else if (is_control(point))
            out += escape(point < 0x80 ? "\\x%02x" : "\\u%04x", point);
        else
            append_utf8(out, point);
    }
    return out;
}

std::string json_string(const std::string &text)
{
    std::string out = "\"";
    for (size_t at = 0, length = 0; at < text.size(); at += length) {
        const char32_t point = decode(text, at, length);
        if (point == '"' || point == '\\') {
            out += '\\';
            out += static_cast<char>(point);
        } else if (point == '\n') {
            out += "\\n";
        } else if (is_control(point)) {
            out += escape("\\u%04x", point);
        } else {
            append_utf8(out, point);
        }
    }
    return out + "\"";
}

std::string padded(const std::string &text, size_t columns)
{
    size_t used = 0;
    for (const char c : text)
        used += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return used >= columns ? text : text + std::string(columns - used, ' ');
}
