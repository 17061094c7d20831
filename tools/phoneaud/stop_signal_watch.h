// The thread that ends the run on a stop signal while no command loop is there to take it. It
// sleeps in one poll on the signal descriptor and on a wake-up descriptor of its own, with no
// period: a loop that takes the signals over wakes it once, and it then waits, without a time
// limit, until every loop has given them back.
#pragma once

// Starts the thread on `signal_fd` (a signalfd of the stop signals); once per process.
void start_stop_signal_watch(int signal_fd);
// A loop takes the signals over: the watch leaves the descriptor to it until the matching give_back.
void stop_signal_watch_take();
void stop_signal_watch_give_back();
