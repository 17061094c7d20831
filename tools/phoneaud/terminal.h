// The terminal side of the interactive subcommands: keys without echo and one live status line
// on standard error. The terminal is used only while the tool owns it (its process group is the
// terminal's foreground group): a run in the background never reads keys or draws the live line,
// so it is never stopped for terminal input or output. A terminal that says it is dumb
// (TERM=dumb) gets no escape sequences.
#pragma once

#include <string>

enum class key { none, space, left, right, quit, other };

// While it lives, standard input delivers single keys without echo and without Enter when it is
// a terminal that the tool owns; it follows the tool into and out of the foreground and takes the
// terminal again after a stop (Ctrl-Z) and the shell's fg.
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
    bool foreground_ = false; // the tool owned it at the last look, in the mode it set
};

// Puts back the terminal's settings as the shell had them, when the keys had changed them. Safe
// in a signal handler; raw_keys takes the terminal again at its next look.
void give_terminal_back();

// Whether the live line is shown: standard error is a terminal that the tool owns.
bool live_line_wanted();
// Rewrites the current terminal line, cut to the terminal's width so that it never wraps.
void show_live_line(const std::string &text);
// Ends the live line so that later output starts on a line of its own.
void end_live_line();

// A bar of `width` characters filled to `fraction` (0 to 1).
std::string progress_bar(double fraction, int width);
// "m:ss.s" for a time in milliseconds.
std::string format_time(long long ms);

// Waits up to `timeout_ms` (-1: without end) until one of the descriptors (those >= 0) is
// readable.
void wait_for_input(int fd_a, int fd_b, int fd_c, int timeout_ms);
