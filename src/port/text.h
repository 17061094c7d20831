// File names cross the interface as UTF-16 and reach the file layers as UTF-8, the encoding FFmpeg
// and the system's file calls take.
#pragma once

#include <cstddef>

constexpr size_t utf8_name_bytes = 512;

// A converted name: zero-filled, at most 511 bytes of text and a terminating zero.
struct utf8_name {
    char text[utf8_name_bytes];
};

// Converts the null-terminated UTF-16 string `name` into `out`. Returns false, leaving `out`
// zeroed, when `name` is null, is not valid UTF-16 (a lone surrogate), or needs more than 511
// bytes: a name cut short would open or create another file.
bool utf16_to_utf8(const char16_t *name, utf8_name &out);
#ifdef _WIN32
// The same for Windows' own UTF-16 strings (WCHAR).
bool utf16_to_utf8(const wchar_t *name, utf8_name &out);
#endif
