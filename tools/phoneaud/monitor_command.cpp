// phoneaud monitor: prints each notification as it arrives, until Ctrl-C.
#include "commands.h"
#include "messages.h"
#include "standard_output.h"
#include "stop_signals.h"
#include "terminal.h"
#include "tool.h"

#include <cstdio>
#include <functional>
#include <string>

int print_messages_until_stopped(module_session &session, bool json, bool keypad_only,
                                 const std::function<void()> &announce)
{
    const int message_fd = PhoneGetMessageFd(session.window());
    const stop_signals_to_loop signals_here;
    announce();
    // Asleep until a message or a signal: the watch costs what the library's threads cost.
    while (!stop_signal_received()) {
        PhoneMessage message;
        while (PhoneGetMessage(session.window(), &message, 0) == 1) {
            if (keypad_only && !is_keypad_message(message))
                continue;
            const std::string stamp = message_time_stamp(json);
            std::printf("%s\n", json ? message_json(message, stamp).c_str() : (stamp + " " + message_text(message)).c_str());
            if (!flush_output())
                return exit_failed;
        }
        wait_for_input(message_fd, loop_wake_fd(), -1, -1);
    }
    return stop_signal_exit_code();
}

int run_monitor(const common_options &options)
{
    take_over_stop_signals();
    return with_module(options, "monitor", [&](module_session &session) {
        return print_messages_until_stopped(session, options.json, false, [] {
            if (!quiet())
                std::fprintf(stderr, "Watching the handset; Ctrl-C stops. The first check, in 2 s, notes the volumes; "
                                     "each change after it is printed, and the keypad's keys and hook switch as they "
                                     "come.\n");
        });
    });
}
