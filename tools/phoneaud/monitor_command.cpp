// phoneaud monitor: prints each notification as it arrives, until Ctrl-C.
#include "commands.h"
#include "messages.h"
#include "terminal.h"
#include "tool.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

int print_messages_until_stopped(module_session &session, bool json, bool keypad_only,
                                 const std::function<void()> &announce)
{
    const int message_fd = PhoneGetMessageFd(session.window());
    const stop_signals_to_loop signals_here;
    announce();
    while (!stop_signal_received()) {
        PhoneMessage message;
        while (PhoneGetMessage(session.window(), &message, 0) == 1) {
            if (keypad_only && !is_keypad_message(message))
                continue;
            const std::string stamp = message_time_stamp();
            std::printf("%s\n", json ? message_json(message, stamp).c_str() : (stamp + " " + message_text(message)).c_str());
            std::fflush(stdout);
        }
        wait_for_input(message_fd, stop_signal_fd(), -1, -1);
    }
    // Ctrl-C is how a watch is meant to end; a signal from elsewhere is said in the exit code.
    return stop_signal_exit_code() == 128 + SIGINT ? exit_ok : stop_signal_exit_code();
}

int run_monitor(const common_options &options, bool json)
{
    take_over_stop_signals();
    return with_module(options, "monitor", [&](module_session &session) {
        return print_messages_until_stopped(session, json, false, [json] {
            if (json || quiet())
                return;
            std::printf("Watching the handset; Ctrl-C stops. The first check, in 2 s, notes the volumes; "
                        "each change after it is printed, and the keypad's keys and hook switch as they come.\n");
            std::fflush(stdout);
        });
    });
}
