// phoneaud monitor: prints each notification as it arrives, until Ctrl-C.
#include "commands.h"
#include "terminal.h"
#include "tool.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

std::string time_stamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    const size_t length = std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::snprintf(stamp + length, sizeof stamp - length, ".%03lld", static_cast<long long>(millis));
    return stamp;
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

// The message in words, and as one JSON object.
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
    default:
        fields = "\"event\": \"other\"";
        break;
    }
    return "{\"time\": \"" + stamp + "\", \"message\": " + std::to_string(message.message) + ", " + fields +
           ", \"wParam\": " + std::to_string(message.wParam) + ", \"lParam\": " + std::to_string(message.lParam) + "}";
}

} // namespace

int run_monitor(const common_options &options, bool json)
{
    take_over_stop_signals();
    return with_module(options, "monitor", [&](module_session &session) {
        if (!json && !quiet()) {
            std::printf("Watching the handset; Ctrl-C stops. The first check, in 2 s, notes the volumes; "
                        "each change after it is printed.\n");
            std::fflush(stdout);
        }
        const int message_fd = PhoneGetMessageFd(session.window());
        const stop_signals_to_loop signals_here;
        while (!stop_signal_received()) {
            PhoneMessage message;
            while (PhoneGetMessage(session.window(), &message, 0) == 1) {
                const std::string stamp = time_stamp();
                std::printf("%s\n", json ? message_json(message, stamp).c_str() : (stamp + " " + message_text(message)).c_str());
                std::fflush(stdout);
            }
            wait_for_input(message_fd, stop_signal_fd(), -1, -1);
        }
        // Ctrl-C is how a monitor is meant to end; a signal from elsewhere is said in the exit code.
        return stop_signal_exit_code() == 128 + SIGINT ? exit_ok : stop_signal_exit_code();
    });
}
