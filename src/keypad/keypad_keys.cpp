#include "keypad/keypad_keys.h"

#include <linux/input-event-codes.h>

#include <cstdlib>
#include <algorithm>

namespace {

struct table_entry {
    uint16_t code;
    keypad_meaning meaning;
};

constexpr keypad_meaning digit(char c)
{
    return {keypad_role::key, static_cast<uintptr_t>(c)};
}

// What the kernel's HID mapping gives for a telephony keypad (the telephony page's digits, star,
// pound, hook switch and mute), for one that reports keyboard usages (the keypad's and the
// number row's digits, the keypad's asterisk), and the phone keys of the consumer page.
constexpr table_entry built_in[] = {
    {KEY_NUMERIC_0, digit('0')}, {KEY_NUMERIC_1, digit('1')}, {KEY_NUMERIC_2, digit('2')},
    {KEY_NUMERIC_3, digit('3')}, {KEY_NUMERIC_4, digit('4')}, {KEY_NUMERIC_5, digit('5')},
    {KEY_NUMERIC_6, digit('6')}, {KEY_NUMERIC_7, digit('7')}, {KEY_NUMERIC_8, digit('8')},
    {KEY_NUMERIC_9, digit('9')}, {KEY_NUMERIC_STAR, digit('*')}, {KEY_NUMERIC_POUND, digit('#')},
    {KEY_KP0, digit('0')}, {KEY_KP1, digit('1')}, {KEY_KP2, digit('2')}, {KEY_KP3, digit('3')},
    {KEY_KP4, digit('4')}, {KEY_KP5, digit('5')}, {KEY_KP6, digit('6')}, {KEY_KP7, digit('7')},
    {KEY_KP8, digit('8')}, {KEY_KP9, digit('9')}, {KEY_KPASTERISK, digit('*')},
    {KEY_0, digit('0')}, {KEY_1, digit('1')}, {KEY_2, digit('2')}, {KEY_3, digit('3')},
    {KEY_4, digit('4')}, {KEY_5, digit('5')}, {KEY_6, digit('6')}, {KEY_7, digit('7')},
    {KEY_8, digit('8')}, {KEY_9, digit('9')},
    {KEY_PHONE, {keypad_role::hook, 0}},
    {KEY_PICKUP_PHONE, {keypad_role::pick_up, 0}},
    {KEY_HANGUP_PHONE, {keypad_role::hang_up, 0}},
};

bool parse_meaning(const std::string &text, keypad_meaning &meaning)
{
    if (text.size() == 1 && ((text[0] >= '0' && text[0] <= '9') || text[0] == '*' || text[0] == '#')) {
        meaning = digit(text[0]);
        return true;
    }
    if (text == "hook")
        meaning = {keypad_role::hook, 0};
    else if (text == "pickup")
        meaning = {keypad_role::pick_up, 0};
    else if (text == "hangup")
        meaning = {keypad_role::hang_up, 0};
    else
        return false;
    return true;
}

bool parse_code(const std::string &text, uint16_t &code)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || value > KEY_MAX)
        return false;
    code = static_cast<uint16_t>(value);
    return true;
}

} // namespace

keypad_meaning keypad_meaning_of(uint16_t code, const std::vector<keypad_added_code> &added)
{
    for (const keypad_added_code &entry : added)
        if (entry.code == code)
            return entry.meaning;
    for (const table_entry &entry : built_in)
        if (entry.code == code)
            return entry.meaning;
    return {keypad_role::key, static_cast<uintptr_t>(PHONE_KEY_OTHER_BASE) + code};
}

std::vector<keypad_added_code> keypad_parse_added_codes(const std::string &setting, std::string &refused)
{
    std::vector<keypad_added_code> added;
    refused.clear();
    size_t at = 0;
    while (at < setting.size()) {
        const size_t start = setting.find_first_not_of(" \t,", at);
        if (start == std::string::npos)
            break;
        const size_t end = std::min(setting.find_first_of(" \t,", start), setting.size());
        const std::string entry = setting.substr(start, end - start);
        at = end;

        const size_t equals = entry.find('=');
        keypad_added_code parsed{};
        if (equals != std::string::npos && parse_code(entry.substr(0, equals), parsed.code)
            && parse_meaning(entry.substr(equals + 1), parsed.meaning)) {
            added.push_back(parsed);
        } else {
            refused += refused.empty() ? entry : " " + entry;
        }
    }
    return added;
}
