// Runs a program as a child process, with pipes or a pseudo-terminal, for end-to-end tests.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct process_result {
    int exit_code = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `argv` to its end (at most `limit`, then it is killed) and collects its output.
process_result run_process(const std::vector<std::string> &argv, std::chrono::seconds limit = std::chrono::seconds(60));

// A child that keeps running while the test talks to it.
class child_process {
public:
    // With `terminal` the child's standard input and output are a pseudo-terminal; otherwise
    // they are pipes (stdin from /dev/null).
    child_process(const std::vector<std::string> &argv, bool terminal);
    ~child_process();
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;

    // Reads what the child printed until `text` has appeared (true) or `limit` passed (false).
    bool wait_for_output(const std::string &text, std::chrono::milliseconds limit);
    const std::string &output() const { return output_; }
    // Types into the terminal.
    void type(const std::string &keys);
    void signal(int number);
    pid_t pid() const { return pid_; }
    // The terminal's settings as the child left them (a terminal child only): false when they
    // cannot be read.
    bool terminal_settings(termios &settings) const;
    // Waits until the child has stopped (a job-control stop), reading its output meanwhile.
    bool wait_stopped(std::chrono::milliseconds limit);
    // Waits for the exit (killing the child after `limit`) and returns its code, -1 if killed.
    int wait_exit(std::chrono::seconds limit = std::chrono::seconds(30));

private:
    void read_available(int timeout_ms);

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
    bool exited_ = false;
};
