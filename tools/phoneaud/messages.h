// The library's messages as the tool prints them: a time stamp, the message in words, and the
// message as one JSON object a line, for monitor and keys alike.
#pragma once

#include "phoneaud/phoneaud.h"

#include <string>

// The local time now: "16:53:29.123" for a reader, or with the date and the zone for a program
// (ISO 8601: "2026-12-31T16:53:29.123+01:00").
std::string message_time_stamp(bool full);
// "WM_PHONE_KEY key 5 pressed", "WM_PHONE_HOOK off hook", ...
std::string message_text(const PhoneMessage &message);
// {"time": ..., "message": 2838, "event": "key", ..., "wParam": 53, "lParam": 1}
std::string message_json(const PhoneMessage &message, const std::string &stamp);
// Whether the message is one of the keypad's (WM_PHONE_KEY, WM_PHONE_HOOK).
bool is_keypad_message(const PhoneMessage &message);
