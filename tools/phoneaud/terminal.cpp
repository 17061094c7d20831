#include "terminal.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int fallback_width = 80;

// The shell's settings, and whether the keys' mode is in force instead. Read by
// give_terminal_back, which may run in a signal handler: lock-free atomics only.
termios saved_terminal;
std::atomic<bool> terminal_changed{false};
std::atomic<bool> terminal_given_back{false};

// The columns of the last live line, which a dumb terminal's redraw covers with blanks.
size_t last_live_columns = 0;

bool owns_terminal(int fd)
{
    return isatty(fd) && tcgetpgrp(fd) == getpgrp();
}

bool dumb_terminal()
{
    const char *term = std::getenv("TERM");
    return term && std::strcmp(term, "dumb") == 0;
}

int terminal_width()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return fallback_width;
}

bool starts_character(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// The first `columns` characters of UTF-8 `text` (one column a code point).
std::string cut_to_columns(const std::string &text, int columns)
{
    int used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (starts_character(text[i]) && used++ == columns)
            return text.substr(0, i);
    }
    return text;
}

size_t columns_of(const std::string &text)
{
    size_t columns = 0;
    for (const char c : text)
        columns += starts_character(c);
    return columns;
}

} // namespace

raw_keys::raw_keys() : terminal_(isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_terminal) == 0)
{
    active();
}

raw_keys::~raw_keys()
{
    if (terminal_changed.exchange(false))
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
}

bool raw_keys::active()
{
    if (!terminal_)
        return false;
    // A stop (Ctrl-Z) gave the terminal back to the shell; the fg finds the shell's settings.
    if (terminal_given_back.exchange(false))
        foreground_ = false;
    const bool foreground = owns_terminal(STDIN_FILENO);
    if (foreground && !foreground_) {
        termios raw = saved_terminal;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        foreground_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        if (foreground_)
            terminal_changed.store(true);
        return foreground_;
    }
    if (!foreground)
        foreground_ = false;
    return foreground;
}

key raw_keys::read()
{
    if (!active())
        return key::none;
    // One key at a time: keys typed quickly arrive together.
    char first;
    if (::read(STDIN_FILENO, &first, 1) != 1)
        return key::none;
    if (first == '\x1b') {
        char sequence[2];
        if (::read(STDIN_FILENO, sequence, 2) == 2 && sequence[0] == '[')
            return sequence[1] == 'D' ? key::left : sequence[1] == 'C' ? key::right : key::other;
        return key::other;
    }
    switch (first) {
    case ' ': return key::space;
    case 'q': case 'Q': return key::quit;
    default: return key::other;
    }
}

void give_terminal_back()
{
    if (terminal_changed.exchange(false)) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        terminal_given_back.store(true);
    }
}

bool live_line_wanted()
{
    return owns_terminal(STDERR_FILENO);
}

void show_live_line(const std::string &text)
{
    // One column is left free: a line that fills the last column makes some terminals wrap.
    const std::string line = cut_to_columns(text, terminal_width() - 1);
    if (dumb_terminal()) {
        // No erase sequence: blanks cover what the last line left.
        const size_t columns = columns_of(line);
        const std::string blanks(last_live_columns > columns ? last_live_columns - columns : 0, ' ');
        std::fprintf(stderr, "\r%s%s", line.c_str(), blanks.c_str());
        last_live_columns = columns;
    } else {
        std::fprintf(stderr, "\r\x1b[2K%s", line.c_str());
    }
    std::fflush(stderr);
}

void end_live_line()
{
    std::fputc('\n', stderr);
    last_live_columns = 0;
}

std::string progress_bar(double fraction, int width)
{
    const double clamped = std::fmin(std::fmax(fraction, 0.0), 1.0);
    const int filled = static_cast<int>(std::lround(clamped * width));
    // Appended piece by piece: g++ 12 at -O3 takes "[" + std::string(...) for an overlapping copy
    // (a false -Wrestrict) and the release build fails.
    std::string bar = "[";
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '-');
    bar += ']';
    return bar;
}

std::string format_time(long long ms)
{
    if (ms < 0)
        ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
    return text;
}

void wait_for_input(int fd_a, int fd_b, int fd_c, int timeout_ms)
{
    pollfd entries[3] = {{fd_a, POLLIN, 0}, {fd_b, POLLIN, 0}, {fd_c, POLLIN, 0}};
    poll(entries, 3, timeout_ms);
}
