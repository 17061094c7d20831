#include "alsa_config/quoting.h"

std::string alsa_config_quoted(const std::string &text)
{
    // alsa-lib's parser takes every byte of a quoted string as it stands except the quote and the
    // backslash. Every escape it knows that gives a line feed (`\n`, `\012`, `\x0a`, a backslash
    // before a line break) is a line continuation and drops the byte, so a line feed, like every
    // other byte, is written as itself.
    std::string result = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + "\"";
}
