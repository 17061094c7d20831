// The terminal side of the interactive subcommands: keys without echo, one live status line, and
// the stop signals as an event a poll loop can wait for. The terminal is used only while the tool
// owns it (its process group is the terminal's foreground group): a run in the background never
// reads keys or draws the live line, so it is never stopped for terminal input or output.
#pragma once

#include <string>

enum class key { none, space, left, right, quit, other };

// While it lives, standard input delivers single keys without echo when it is a terminal that the
// tool owns; it follows the tool into and out of the foreground.
class raw_keys {
public:
    raw_keys();
    ~raw_keys();
    raw_keys(const raw_keys &) = delete;
    raw_keys &operator=(const raw_keys &) = delete;

    // Whether keys are read now (a terminal, with the tool in the foreground).
    bool active();
    // The next key already typed, or key::none.
    key read();

private:
    bool terminal_ = false;   // standard input is a terminal
    bool foreground_ = false; // the tool owned it at the last look
    bool raw_ = false;        // the raw mode was put in force at the last return to the foreground
    bool changed_ = false;    // the terminal's settings were changed and are to be put back
};

// Whether the live line is shown: standard output is a terminal that the tool owns.
bool live_line_wanted();
// Rewrites the current terminal line, cut to the terminal's width so that it never wraps.
void show_live_line(const std::string &text);
// Ends the live line so that later output starts on a line of its own.
void end_live_line();

// A bar of `width` characters filled to `fraction` (0 to 1).
std::string progress_bar(double fraction, int width);
// "m:ss.s" for a time in milliseconds.
std::string format_time(long long ms);

// Turns SIGINT, SIGTERM and SIGHUP into a readable descriptor, and keeps a background run from
// being stopped by the terminal. Called before the library starts threads of its own, so that
// they inherit the blocked signals. Until a command's loop takes the signals over, a stop signal
// ends the run at once, so that a call that waits long (an open, a volume call) never keeps it.
void take_over_stop_signals();
// While it lives, the stop signals are left to the loop that waits on stop_signal_fd, which ends
// the command properly (a recording's file is finished first).
class stop_signals_to_loop {
public:
    stop_signals_to_loop();
    ~stop_signals_to_loop();
    stop_signals_to_loop(const stop_signals_to_loop &) = delete;
    stop_signals_to_loop &operator=(const stop_signals_to_loop &) = delete;
};
// The descriptor that is readable once a stop signal has arrived.
int stop_signal_fd();
// Whether a stop signal has arrived (consumes it; the first one is remembered).
bool stop_signal_received();
// The exit code of a run a stop signal ended, as shells give it (128 + the signal), or 0.
int stop_signal_exit_code();

// Waits up to `timeout_ms` until one of the descriptors (those >= 0) is readable.
void wait_for_input(int fd_a, int fd_b, int fd_c, int timeout_ms);
