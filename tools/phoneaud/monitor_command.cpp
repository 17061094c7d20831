// phoneaud monitor: prints each notification as it arrives, until Ctrl-C.
#include "commands.h"
#include "terminal.h"
#include "tool.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

const char *message_name(uint32_t message)
{
    switch (message) {
    case WM_PHONE_VOLUME: return "WM_PHONE_VOLUME";
    case WM_PHONE_END: return "WM_PHONE_END";
    case WM_PHONE_MUTED: return "WM_PHONE_MUTED";
    default: return "unknown";
    }
}

void print_message(const PhoneMessage &message)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    if (message.message == WM_PHONE_VOLUME)
        std::printf("%s.%03lld %s speaker %lu wave %ld\n", stamp, static_cast<long long>(millis),
                    message_name(message.message), static_cast<unsigned long>(message.wParam),
                    static_cast<long>(message.lParam));
    else
        std::printf("%s.%03lld %s (%lu, %ld)\n", stamp, static_cast<long long>(millis), message_name(message.message),
                    static_cast<unsigned long>(message.wParam), static_cast<long>(message.lParam));
    std::fflush(stdout);
}

} // namespace

int run_monitor(const common_options &options)
{
    return with_module(options, "monitor", [&](module_session &session) {

        std::printf("Watching the handset; Ctrl-C stops.\n");
        std::fflush(stdout);
        const int message_fd = PhoneGetMessageFd(session.window());
        while (!stop_signal_received()) {
            PhoneMessage message;
            while (PhoneGetMessage(session.window(), &message, 0) == 1)
                print_message(message);
            wait_for_input(message_fd, stop_signal_fd(), -1, -1);
        }
        return exit_ok;
    });
}
