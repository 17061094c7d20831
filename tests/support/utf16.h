// File names for the exports, which take UTF-16 (PhoneWChar: char16_t, or WCHAR on Windows): the
// tests' names are ASCII, one unit a character.
#pragma once

#include "phoneaud/phoneaud.h"

#include <string>

using phone_string = std::basic_string<PhoneWChar>;

inline phone_string utf16(const std::string &ascii)
{
    return phone_string(ascii.begin(), ascii.end());
}
