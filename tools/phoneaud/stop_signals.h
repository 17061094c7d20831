// The signals of an interactive run, taken by one thread that sleeps until a signal arrives (no
// loop wakes on a timer for them):
// - the stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM) end the run as
//   shells expect, with 128 + the signal: at once while no command loop is running, or through the
//   loop, which ends the command properly first (a recording's file is finished);
// - Ctrl-Z (SIGTSTP) gives the terminal back before the tool stops, and the continue (SIGCONT)
//   wakes the loop, which takes the terminal again and redraws;
// - a crash (SIGSEGV, SIGABRT, ...) gives the terminal back before the process ends.
#pragma once

// Blocks the handled signals in every thread (called before the library starts threads of its
// own, so that they inherit the mask), starts the signal thread, and keeps a background run from
// being stopped by the terminal.
void take_over_stop_signals();

// While it lives, the stop signals are left to the loop that waits on loop_wake_fd.
class stop_signals_to_loop {
public:
    stop_signals_to_loop();
    ~stop_signals_to_loop();
    stop_signals_to_loop(const stop_signals_to_loop &) = delete;
    stop_signals_to_loop &operator=(const stop_signals_to_loop &) = delete;
};

// Readable once a stop signal has arrived or the tool has been continued after a stop: the loop
// polls it beside its other descriptors.
int loop_wake_fd();
// Empties loop_wake_fd and tells whether a stop signal has arrived (the first one is remembered).
bool stop_signal_received();
// The exit code of a run a stop signal ended, as shells give it (128 + the signal), or 0.
int stop_signal_exit_code();
