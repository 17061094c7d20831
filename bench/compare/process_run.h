// One run of a command as a child process, measured from the outside as a user would see it.
#pragma once

#include <string>
#include <vector>

struct process_figures {
    bool succeeded = false; // started, and exited with status 0
    double wall_s = 0;      // from the spawn to the end of the wait
    double cpu_s = 0;       // user and system time of the child, every thread
    double peak_mb = 0;     // the child's peak resident memory (ru_maxrss)
};

// Runs `command` (looked up on PATH when it names no folder) with the process's environment and
// `environment` ("NAME=value") added, with no standard input (nothing to read keys from) and with
// standard output and error sent to /dev/null.
process_figures run_process(const std::vector<std::string> &command, const std::vector<std::string> &environment = {});
