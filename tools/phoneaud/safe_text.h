// Text from elsewhere (device names from the sound system, file names) made safe to print: a
// name may hold newlines that would forge lines of the output, terminal escape sequences, or bytes
// that are not UTF-8 and would make the JSON invalid.
#pragma once

#include <string>

// `text` for a line of the tool's output: control characters (C0, DEL, C1) and the backslash
// written as escapes ("\n", "\x1b", "\\", "\u0085"), bytes that are not UTF-8 replaced by U+FFFD.
std::string shown_text(const std::string &text);

// `text` as a JSON string, with its quotes: always valid JSON, bytes that are not UTF-8 replaced
// by U+FFFD.
std::string json_string(const std::string &text);

// `text` padded with blanks to `columns` characters (one column a code point).
std::string padded(const std::string &text, size_t columns);
