// File names cross the interface as UTF-16 and reach the file layers as UTF-8, the encoding FFmpeg
// and the system's file calls take. Names from elsewhere (a sound system's devices) are handed
// on as well-formed UTF-8, whatever bytes they came with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// The UTF-8 character that starts at byte `at` of `text`: its code point, and its bytes in
// `length`; U+FFFD and a length of 1 where no well-formed character starts there (a stray or cut
// byte, an overlong form, a surrogate, a code point beyond U+10FFFF).
char32_t utf8_decode(std::string_view text, size_t at, size_t &length);
// Appends the UTF-8 form of `point` (at most U+10FFFF).
void utf8_append(std::string &out, char32_t point);
// `text` as well-formed UTF-8: every byte that starts no character replaced by U+FFFD, and cut
// after the last whole character that fits in `max_bytes`.
std::string utf8_well_formed(std::string_view text, size_t max_bytes = std::string::npos);
// Whether `point` is a control character (C0, DEL or C1): in a line of a log or of output one
// would end the line early, forging the next, or steer a terminal.
bool is_control_character(char32_t point);
// Appends the escape of the control character `point`: "\n", "\r" and "\t", else "\x1b" below
// 0x80 and "\u0085" above.
void append_control_escape(std::string &out, char32_t point);
// `text` as one line of well-formed UTF-8: as utf8_well_formed makes it, every control
// character written as its escape.
std::string utf8_one_line(std::string_view text);
// utf8_well_formed(text, bytes - 1) into `out`, with its terminating zero; nothing for no room.
void utf8_copy(char *out, size_t bytes, std::string_view text);
