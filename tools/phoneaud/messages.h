// The library's messages as the tool prints them: a time stamp, the message in words, and the
// message as one JSON object a line, for monitor and keys alike.
#pragma once

#include "phoneaud/phoneaud.h"

#include <string>

// The local time of day to the millisecond, "HH:MM:SS.mmm".
std::string message_time_stamp();
// "WM_PHONE_KEY key 5 pressed", "WM_PHONE_HOOK off hook", ...
std::string message_text(const PhoneMessage &message);
// {"time": ..., "message": 2838, "event": "key", ..., "wParam": 53, "lParam": 1}
std::string message_json(const PhoneMessage &message, const std::string &stamp);
// Whether the message is one of the keypad's (WM_PHONE_KEY, WM_PHONE_HOOK).
bool is_keypad_message(const PhoneMessage &message);
