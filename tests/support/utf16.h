// File names for the exports, which take UTF-16: the tests' names are ASCII, one unit a character.
#pragma once

#include <string>

inline std::u16string utf16(const std::string &ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}
