/*
 * Turns text of unknown content into a form fit for a terminal line, a JSON value or a table
 * column. The first two work on decoded code points through the port's UTF-8 helpers, while
 * padding only counts bytes and changes none.
 */
#include "safe_text.h"

#include "port/text.h"

#include <cstdint>
#include <cstdio>

namespace {

std::string escape(const char *format, char32_t point)
{
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(point));
    return text;
}

} // namespace

std::string shown_text(const std::string &text)
{
    // The backslashes are doubled first, so that an escape made below is never mistaken for one
    // that was in the name.
    std::string doubled;
    for (const char c : text) {
        doubled += c;
        if (c == '\\')
            doubled += c;
    }
    return utf8_one_line(doubled);
}

std::string json_string(const std::string &text)
{
    std::string out = "\"";
    for (size_t at = 0, length = 0; at < text.size(); at += length) {
        // Sets length, the loop's step, which must be at least 1 even for a malformed byte.
        const char32_t point = utf8_decode(text, at, length);
        if (point == '"' || point == '\\') {
            out += '\\';
            out += static_cast<char>(point);
        } else if (point == '\n') {
            out += "\\n";
        } else if (is_control_character(point)) {
            out += escape("\\u%04x", point);
        } else {
            utf8_append(out, point);
        }
    }
    return out + "\"";
}

std::string padded(const std::string &text, size_t columns)
{
    // Continuation bytes (10xxxxxx) are not counted: "é" is two bytes but one column, so padding
    // it to 3 adds two blanks.
    size_t used = 0;
    for (const char c : text)
        used += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return used >= columns ? text : text + std::string(columns - used, ' ');
}
