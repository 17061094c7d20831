// What a benchmark measures beside the ffmpeg command line: CPU time of this process and of its
// finished children, and ffmpeg runs.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <sys/types.h>
#include <string>
#include <vector>

double process_cpu_seconds();
// On-CPU seconds of every thread of `processes` so far (/proc/PID/task/*/schedstat, in
// nanoseconds: finer than the clock ticks of /proc/PID/stat).
double threads_cpu_seconds(const std::vector<pid_t> &processes);
double children_cpu_seconds();
// Starts `command` (looked up on PATH when it names no folder) with `environment` ("NAME=value")
// added, standard input from /dev/null, standard output into `output` and standard error to
// /dev/null; its process id, or -1.
pid_t start_child(const std::vector<std::string> &command, const std::vector<std::string> &environment = {},
                  const std::string &output = "/dev/null");
// Waits for `child` to end; its CPU seconds (user and system, every thread), or -1 when it did not
// exit with `expected_exit`.
double wait_for_child_cpu_seconds(pid_t child, int expected_exit = 0);

// Runs ffmpeg quietly with `words` after its own options; true when it exited with 0.
bool run_ffmpeg(std::vector<std::string> words);

// The CPU time of the library's work and of an ffmpeg command line doing the same, summed over a
// benchmark's iterations.
class cpu_beside_ffmpeg {
public:
    // Runs `work` in this process and adds the CPU time it took; the work's own result.
    bool time_own(const std::function<bool()> &work);
    // Runs ffmpeg with `words` and adds the CPU time it took; true when it exited with 0.
    bool time_ffmpeg(std::vector<std::string> words);
    // Per iteration: the library's CPU seconds as `own_counter`, ffmpeg's as "ffmpeg_cpu_s", and
    // their quotient as "cpu_ratio".
    void report(benchmark::State &state, const char *own_counter) const;
    // A benchmark's whole loop: each iteration runs `own` timed as the library's work, then ffmpeg
    // with `ffmpeg_words`; the first failure skips the benchmark with `own_failure` or ffmpeg's.
    // Once every iteration has run, reports as above: true then.
    bool run_iterations(benchmark::State &state, const std::function<bool()> &own, const char *own_failure,
                        const std::vector<std::string> &ffmpeg_words, const char *own_counter);

private:
    double own_seconds_ = 0;
    double ffmpeg_seconds_ = 0;
};
