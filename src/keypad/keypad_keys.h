// What the keypad's key codes mean: the digits and `*` `#` as their characters, the hook switch,
// and every other key as 0x10000 plus its Linux key code.
#pragma once

#include "phoneaud/phoneaud.h"

#include <cstdint>
#include <string>
#include <vector>

enum class keypad_role {
    key,       // reported as WM_PHONE_KEY
    hook,      // the hook switch as a level: pressed while off hook, released on hook
    pick_up,   // a press means off hook
    hang_up,   // a press means on hook
};

struct keypad_meaning {
    keypad_role role = keypad_role::key;
    uintptr_t key = 0; // WM_PHONE_KEY's wParam, for role key
};

// A code added by the setting, ahead of the built-in table.
struct keypad_added_code {
    uint16_t code;
    keypad_meaning meaning;
};

// The meaning of Linux key code `code`: the added codes first, then the built-in table, else a
// key of PHONE_KEY_OTHER_BASE + code.
keypad_meaning keypad_meaning_of(uint16_t code, const std::vector<keypad_added_code> &added);

// The codes PHONEAUD_KEYPAD_KEYS adds: entries "CODE=MEANING" separated by blanks or commas,
// CODE a Linux key code in decimal or 0x hexadecimal (at most 0x2ff), MEANING one of 0-9, *, #,
// hook, pickup, hangup. An entry that does not parse is left out, and `refused` names it.
std::vector<keypad_added_code> keypad_parse_added_codes(const std::string &setting, std::string &refused);
