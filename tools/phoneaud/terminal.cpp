#include "terminal.h"

#include "stop_signal_watch.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int fallback_width = 80;

int stop_fd = -1;
std::atomic<int> first_stop_signal{0};
bool owns_terminal(int fd)
{
    return isatty(fd) && tcgetpgrp(fd) == getpgrp();
}

int terminal_width()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return fallback_width;
}

// The first `columns` characters of UTF-8 `text` (one column a code point).
std::string cut_to_columns(const std::string &text, int columns)
{
    int used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts_character && used++ == columns)
            return text.substr(0, i);
    }
    return text;
}

termios saved_terminal;

} // namespace

raw_keys::raw_keys() : terminal_(isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_terminal) == 0)
{
    active();
}

raw_keys::~raw_keys()
{
    if (changed_)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
}

bool raw_keys::active()
{
    if (!terminal_)
        return false;
    const bool foreground = owns_terminal(STDIN_FILENO);
    // Each return to the foreground finds the shell's settings in force again.
    if (foreground && !foreground_) {
        termios raw = saved_terminal;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        changed_ |= raw_;
    }
    foreground_ = foreground;
    return foreground && raw_;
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

bool live_line_wanted()
{
    return owns_terminal(STDOUT_FILENO);
}

void show_live_line(const std::string &text)
{
    // One column is left free: a line that fills the last column makes some terminals wrap.
    std::printf("\r\x1b[2K%s", cut_to_columns(text, terminal_width() - 1).c_str());
    std::fflush(stdout);
}

void end_live_line()
{
    std::printf("\n");
    std::fflush(stdout);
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

void take_over_stop_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    stop_fd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (stop_fd >= 0)
        start_stop_signal_watch(stop_fd);
    // A terminal call made just as the shell moves the tool to the background must not stop it.
    std::signal(SIGTTOU, SIG_IGN);
    std::signal(SIGTTIN, SIG_IGN);
}

int stop_signal_fd()
{
    return stop_fd;
}

bool stop_signal_received()
{
    signalfd_siginfo info;
    if (stop_fd < 0 || ::read(stop_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return false;
    int none = 0;
    first_stop_signal.compare_exchange_strong(none, static_cast<int>(info.ssi_signo));
    return true;
}

int stop_signal_exit_code()
{
    const int signal = first_stop_signal.load();
    return signal == 0 ? 0 : 128 + signal;
}

stop_signals_to_loop::stop_signals_to_loop()
{
    stop_signal_watch_take();
}

stop_signals_to_loop::~stop_signals_to_loop()
{
    stop_signal_watch_give_back();
}

void wait_for_input(int fd_a, int fd_b, int fd_c, int timeout_ms)
{
    pollfd entries[3] = {{fd_a, POLLIN, 0}, {fd_b, POLLIN, 0}, {fd_c, POLLIN, 0}};
    poll(entries, 3, timeout_ms);
}
