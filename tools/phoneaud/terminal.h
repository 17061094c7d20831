// The terminal side of the interactive subcommands: keys without echo, one live status line, and
// Ctrl-C as an event a poll loop can wait for.
#pragma once

#include <string>

enum class key { none, space, left, right, quit, other };

// While it lives, standard input delivers single keys without echo when it is a terminal.
class raw_keys {
public:
    raw_keys();
    ~raw_keys();
    raw_keys(const raw_keys &) = delete;
    raw_keys &operator=(const raw_keys &) = delete;

    bool active() const { return active_; }
    // The next key already typed, or key::none.
    key read();

private:
    bool active_ = false;
};

// Whether standard output is a terminal, where a live line is shown.
bool stdout_is_terminal();
// Rewrites the current terminal line.
void show_live_line(const std::string &text);
// Ends the live line so that later output starts on a line of its own.
void end_live_line();

// A bar of `width` characters filled to `fraction` (0 to 1).
std::string progress_bar(double fraction, int width);
// "m:ss.s" for a time in milliseconds.
std::string format_time(long long ms);

// Turns SIGINT and SIGTERM into a readable descriptor. Called first thing in main, before the
// library starts threads of its own, so that they inherit the blocked signals.
void take_over_stop_signals();
// The descriptor that is readable once a stop signal has arrived.
int stop_signal_fd();
// Whether a stop signal has arrived (consumes it).
bool stop_signal_received();

// Waits up to `timeout_ms` until one of the descriptors (those >= 0) is readable.
void wait_for_input(int fd_a, int fd_b, int fd_c, int timeout_ms);
