#include "terminal.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

termios saved_terminal;
int stop_fd = -1;

} // namespace

raw_keys::raw_keys()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_terminal) != 0)
        return;
    termios raw = saved_terminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

raw_keys::~raw_keys()
{
    if (active_)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
}

key raw_keys::read()
{
    if (!active_)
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

bool stdout_is_terminal()
{
    return isatty(STDOUT_FILENO);
}

void show_live_line(const std::string &text)
{
    std::printf("\r\x1b[2K%s", text.c_str());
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
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    stop_fd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

int stop_signal_fd()
{
    return stop_fd;
}

bool stop_signal_received()
{
    signalfd_siginfo info;
    return stop_fd >= 0 && ::read(stop_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

void wait_for_input(int fd_a, int fd_b, int fd_c, int timeout_ms)
{
    pollfd entries[3] = {{fd_a, POLLIN, 0}, {fd_b, POLLIN, 0}, {fd_c, POLLIN, 0}};
    poll(entries, 3, timeout_ms);
}
