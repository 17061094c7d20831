/*
 * Starts programs with fork and execvp and gathers what they print through descriptors the parent
 * reads. run_process takes a program from start to end in one call: it polls both output pipes
 * until each has ended or the time is up, then reaps the child. child_process keeps one child and
 * one descriptor, and its waits read that descriptor into output_, so a child that prints a lot
 * does not block on a full pipe while the test waits for something else. wait_exit reaps the child
 * and sets exited_, which keeps the destructor from signalling that pid again.
 */
#include "support/child_process.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

[[noreturn]] void exec_child(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const auto &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    // The test process blocks signals in some threads; the child starts with none blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp failed. _exit skips the exit handlers and the stdio buffers copied
    // from the test process, so nothing buffered there is printed twice.
    _exit(127);
}

// A child ended by a signal has no exit code and gives -1: exit(3) gives 3, a SIGKILL gives -1.
int exit_code_of(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads until read gives 0 or an error. On the non-blocking fd_ of child_process an empty pipe
// ends the loop with EAGAIN; a pseudo-terminal whose child side has closed ends it with an error
// too.
void drain(int fd, std::string &into)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0)
            return;
        into.append(buffer, static_cast<size_t>(count));
    }
}

} // namespace

process_result run_process(const std::vector<std::string> &argv, std::chrono::seconds limit)
{
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        exec_child(argv);
    }
    // While the parent holds a writing end, the reads below can never see the end of that stream.
    close(out_pipe[1]);
    close(err_pipe[1]);

    process_result result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writers have gone may report POLLHUP alone; the read then gives 0 and
            // the pipe is closed below.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(count));
            } else {
                close(fds[i].fd);
                // poll skips entries with a negative descriptor, so the array keeps its size and
                // index 0 stays the standard output.
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    // A pipe still open here means that the time ran out before the output ended.
    if (open_fds > 0)
        kill(pid, SIGKILL);
    for (const auto &entry : fds)
        if (entry.fd >= 0)
            close(entry.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = exit_code_of(status);
    return result;
}

child_process::child_process(const std::vector<std::string> &argv, bool terminal)
{
    if (terminal) {
        // The terminal becomes the child's controlling terminal as well as its standard
        // descriptors, so control characters typed into fd_ can reach it as signals.
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0)
            exec_child(argv);
    } else {
        int out_pipe[2];
        if (pipe(out_pipe) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            const int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, STDIN_FILENO);
            dup2(out_pipe[1], STDOUT_FILENO);
            // Both streams share one pipe, so output_ has them in the order they were written.
            dup2(out_pipe[1], STDERR_FILENO);
            exec_child(argv);
        }
        close(out_pipe[1]);
        fd_ = out_pipe[0];
    }
    if (pid_ < 0)
        throw std::runtime_error("fork");
    // Without this, drain would block as soon as it had read everything a running child had
    // printed.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

child_process::~child_process()
{
    // Once reaped, the pid may belong to another process.
    if (!exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(fd_);
}

void child_process::read_available(int timeout_ms)
{
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, timeout_ms) > 0)
        drain(fd_, output_);
}

bool child_process::wait_for_output(const std::string &text, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The whole of output_ is searched each time, so text printed before the call counts at once
    // and text split over two reads is still found.
    while (output_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        read_available(50);
    }
    return true;
}

void child_process::type(const std::string &keys)
{
    if (write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("cannot type into the terminal");
}

void child_process::signal(int number)
{
    kill(pid_, number);
}

bool child_process::terminal_settings(termios &settings) const
{
    // A pseudo-terminal's master side reads the settings of its terminal.
    return tcgetattr(fd_, &settings) == 0;
}

bool child_process::wait_stopped(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // WUNTRACED reports a stop as well as an end; WNOHANG gives 0 when nothing has changed,
        // which leaves time to read output.
        const pid_t seen = waitpid(pid_, &status, WNOHANG | WUNTRACED);
        if (seen == pid_ && WIFSTOPPED(status))
            return true;
        if (seen == pid_ || std::chrono::steady_clock::now() >= deadline)
            return false; // it ended instead, or it did not stop in time
        read_available(20);
    }
}

int child_process::wait_exit(std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        read_available(20);
    }
    // The child may have printed more between the last read and its exit.
    drain(fd_, output_);
    exited_ = true;
    return exit_code_of(status);
}
