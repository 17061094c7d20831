#include "messages.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// The digits and * #, which the library reports as their characters; null for any other key.
bool is_character_key(uintptr_t key)
{
    return (key >= '0' && key <= '9') || key == '*' || key == '#';
}

std::string key_words(uintptr_t key)
{
    if (is_character_key(key))
        return std::string(1, static_cast<char>(key));
    if (key >= PHONE_KEY_OTHER_BASE)
        return "code " + std::to_string(key - PHONE_KEY_OTHER_BASE);
    return "value " + std::to_string(key);
}

std::string key_json(uintptr_t key)
{
    std::string fields = "\"key\": ";
    fields += is_character_key(key) ? "\"" + std::string(1, static_cast<char>(key)) + "\"" : "null";
    fields += ", \"code\": ";
    fields += key >= PHONE_KEY_OTHER_BASE ? std::to_string(key - PHONE_KEY_OTHER_BASE) : "null";
    return fields;
}

// WM_PHONE_DEVICE's directions, in words: "speaker", "microphone" or both.
std::string device_directions(const PhoneMessage &message)
{
    std::string words;
    if (message.lParam & PHONE_DEVICE_OUTPUT)
        words = "speaker";
    if (message.lParam & PHONE_DEVICE_INPUT)
        words += words.empty() ? "microphone" : " and microphone";
    return words;
}

} // namespace

std::string message_time_stamp(bool full)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[48];
    size_t length = std::strftime(stamp, sizeof stamp, full ? "%Y-%m-%dT%H:%M:%S" : "%H:%M:%S", &local);
    length += static_cast<size_t>(
        std::snprintf(stamp + length, sizeof stamp - length, ".%03lld", static_cast<long long>(millis)));
    if (full) {
        // strftime's %z gives "+0100"; ISO 8601's extended form has the colon.
        char zone[8];
        if (std::strftime(zone, sizeof zone, "%z", &local) == 5)
            std::snprintf(stamp + length, sizeof stamp - length, "%.3s:%.2s", zone, zone + 3);
    }
    return stamp;
}

std::string message_text(const PhoneMessage &message)
{
    switch (message.message) {
    case WM_PHONE_VOLUME:
        return "WM_PHONE_VOLUME volume speaker " + std::to_string(message.wParam) + " wave " +
               std::to_string(message.lParam);
    case WM_PHONE_MUTED:
        return "WM_PHONE_MUTED muted";
    case WM_PHONE_END:
        return std::string("WM_PHONE_END ended") + (message.wParam == PHONE_END_COMPLETE ? "" : " (failed)");
    case WM_PHONE_DEVICE:
        return std::string("WM_PHONE_DEVICE handset ") +
               (message.wParam == PHONE_DEVICE_ARRIVED ? "arrived: " : "left: ") + device_directions(message);
    case WM_PHONE_KEY:
        return "WM_PHONE_KEY key " + key_words(message.wParam) + (message.lParam ? " pressed" : " released");
    case WM_PHONE_HOOK:
        return std::string("WM_PHONE_HOOK ") + (message.wParam ? "off hook" : "on hook");
    default:
        return "message " + std::to_string(message.message) + " (" + std::to_string(message.wParam) + ", " +
               std::to_string(message.lParam) + ")";
    }
}

std::string message_json(const PhoneMessage &message, const std::string &stamp)
{
    std::string fields;
    switch (message.message) {
    case WM_PHONE_VOLUME:
        fields = "\"event\": \"volume\", \"speaker\": " + std::to_string(message.wParam) +
                 ", \"wave\": " + std::to_string(message.lParam);
        break;
    case WM_PHONE_MUTED:
        fields = "\"event\": \"muted\"";
        break;
    case WM_PHONE_END:
        fields = std::string("\"event\": \"end\", \"failed\": ") + (message.wParam == PHONE_END_COMPLETE ? "false" : "true");
        break;
    case WM_PHONE_DEVICE:
        fields = std::string("\"event\": \"") + (message.wParam == PHONE_DEVICE_ARRIVED ? "arrived" : "left") +
                 "\", \"output\": " + (message.lParam & PHONE_DEVICE_OUTPUT ? "true" : "false") +
                 ", \"input\": " + (message.lParam & PHONE_DEVICE_INPUT ? "true" : "false");
        break;
    case WM_PHONE_KEY:
        fields = "\"event\": \"key\", " + key_json(message.wParam) + ", \"pressed\": " + (message.lParam ? "true" : "false");
        break;
    case WM_PHONE_HOOK:
        fields = std::string("\"event\": \"hook\", \"off_hook\": ") + (message.wParam ? "true" : "false");
        break;
    default:
        fields = "\"event\": \"other\"";
        break;
    }
    return "{\"time\": \"" + stamp + "\", \"message\": " + std::to_string(message.message) + ", " + fields +
           ", \"wParam\": " + std::to_string(message.wParam) + ", \"lParam\": " + std::to_string(message.lParam) + "}";
}

bool is_keypad_message(const PhoneMessage &message)
{
    return message.message == WM_PHONE_KEY || message.message == WM_PHONE_HOOK;
}
