#include "stop_signals.h"

#include "library_log.h"
#include "terminal.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

int wake_fd = -1;
std::atomic<int> first_stop_signal{0};
// Guards the hand-over between the signal thread and the loops.
std::mutex loop_lock;
int loops_taking_signals = 0;

struct sigaction previous_crash_actions[std::size(crash_signals)];

void wake_loop()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd, &one, sizeof one);
}

void on_stop_signal(int signal)
{
    std::lock_guard guard(loop_lock);
    if (loops_taking_signals > 0) {
        int none = 0;
        first_stop_signal.compare_exchange_strong(none, signal);
        wake_loop();
        return;
    }
    // No loop to end the command: nothing is half written, the run ends here.
    give_terminal_back();
    remove_library_log();
    std::_Exit(128 + signal);
}

void on_terminal_stop()
{
    give_terminal_back();
    kill(getpid(), SIGSTOP);
    // Continued: the loop takes the terminal again.
}

[[noreturn]] void watch_signals(int signal_fd)
{
    for (;;) {
        signalfd_siginfo info;
        if (read(signal_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue; // interrupted
        const int signal = static_cast<int>(info.ssi_signo);
        if (signal == SIGTSTP)
            on_terminal_stop();
        else if (signal == SIGCONT)
            wake_loop();
        else
            on_stop_signal(signal);
    }
}

// A crash leaves the terminal as the shell had it, then takes its own course (the previous
// handler, a sanitizer's say, or the default action).
void on_crash(int signal, siginfo_t *info, void *context)
{
    give_terminal_back();
    for (size_t i = 0; i < std::size(crash_signals); ++i) {
        if (crash_signals[i] != signal)
            continue;
        const struct sigaction &previous = previous_crash_actions[i];
        if (previous.sa_flags & SA_SIGINFO) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
            return;
        }
        sigaction(signal, &previous, nullptr);
        raise(signal);
        return;
    }
}

void install_crash_handlers()
{
    struct sigaction action {};
    action.sa_sigaction = on_crash;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(crash_signals); ++i)
        sigaction(crash_signals[i], &action, &previous_crash_actions[i]);
}

} // namespace

void take_over_stop_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : stop_signals)
        sigaddset(&signals, signal);
    sigaddset(&signals, SIGTSTP);
    sigaddset(&signals, SIGCONT);
    // Without the thread the signals keep their default actions.
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (wake_fd >= 0 && signal_fd >= 0) {
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::thread(watch_signals, signal_fd).detach();
    }
    install_crash_handlers();
    // A terminal call made just as the shell moves the tool to the background must not stop it.
    std::signal(SIGTTOU, SIG_IGN);
    std::signal(SIGTTIN, SIG_IGN);
}

stop_signals_to_loop::stop_signals_to_loop()
{
    std::lock_guard guard(loop_lock);
    ++loops_taking_signals;
}

stop_signals_to_loop::~stop_signals_to_loop()
{
    std::lock_guard guard(loop_lock);
    --loops_taking_signals;
}

int loop_wake_fd()
{
    return wake_fd;
}

bool stop_signal_received()
{
    uint64_t count;
    if (wake_fd >= 0 && read(wake_fd, &count, sizeof count) < 0) {
        // Nothing was waiting.
    }
    return first_stop_signal.load() != 0;
}

int stop_signal_exit_code()
{
    const int signal = first_stop_signal.load();
    return signal == 0 ? 0 : 128 + signal;
}
