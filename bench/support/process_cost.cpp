/*
 * Starts child programs and measures CPU time, either from clocks read before and after some work
 * or from the usage the kernel hands over when a child is reaped. A child from start_child is
 * owned by the caller until wait_for_child_cpu_seconds reaps it, whereas run_ffmpeg starts and
 * reaps its own. The cpu_beside_ffmpeg methods build on these: two running sums grow with each
 * iteration and are divided only in the report.
 */
#include "process_cost.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <utility>

extern char **environ;

double process_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// The kernel counts a child here only once it has been waited for, so the difference of two
// readings covers the children reaped between them.
double children_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

pid_t start_child(const std::vector<std::string> &command, const std::vector<std::string> &environment,
                  const std::string &output)
{
    // argv needs writable strings, so the words are copied, and pointers are taken only once the
    // vector has stopped growing.
    std::vector<std::string> words = command;
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The added variables come before the inherited ones, so a lookup that takes the first match,
    // as glibc's getenv does, finds the added value.
    std::vector<std::string> variables = environment;
    for (char **entry = environ; *entry; ++entry)
        variables.emplace_back(*entry);
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // posix_spawnp returns an error number rather than setting errno, so anything but 0 means
    // there is no child.
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

double threads_cpu_seconds(const std::vector<pid_t> &processes)
{
    double seconds = 0;
    for (const pid_t process : processes) {
        // With an error code, a process that has gone yields an empty listing instead of an
        // exception and adds nothing.
        std::error_code error;
        for (const auto &task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
            std::ifstream schedstat(task.path() / "schedstat");
            double nanoseconds = 0;
            // Only the first field, the time on the CPU, is read; a thread that ended since the
            // listing fails the read and is skipped.
            if (schedstat >> nanoseconds)
                seconds += nanoseconds / 1e9;
        }
    }
    return seconds;
}

double wait_for_child_cpu_seconds(pid_t child, int expected_exit)
{
    int status = 0;
    rusage usage{};
    // The check for a positive id comes first because wait4 takes -1 as "any child": a failed
    // start_child must not reap another one. Death by a signal also gives -1.
    if (child <= 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != expected_exit)
        return -1;
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool run_ffmpeg(std::vector<std::string> words)
{
    words.insert(words.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool cpu_beside_ffmpeg::time_own(const std::function<bool()> &work)
{
    const double start = process_cpu_seconds();
    const bool done = work();
    // Time is added even when the work fails; run_iterations then stops without reporting.
    own_seconds_ += process_cpu_seconds() - start;
    return done;
}

bool cpu_beside_ffmpeg::time_ffmpeg(std::vector<std::string> words)
{
    const double start = children_cpu_seconds();
    const bool done = run_ffmpeg(std::move(words));
    // run_ffmpeg has reaped its child by now, so this second reading includes it.
    ffmpeg_seconds_ += children_cpu_seconds() - start;
    return done;
}

void cpu_beside_ffmpeg::report(benchmark::State &state, const char *own_counter) const
{
    // Own 2 s and ffmpeg 8 s over 4 iterations report 0.5, 2 and a ratio of 0.25; the ratio needs
    // no division by the iterations.
    const double runs = static_cast<double>(state.iterations());
    state.counters[own_counter] = own_seconds_ / runs;
    state.counters["ffmpeg_cpu_s"] = ffmpeg_seconds_ / runs;
    state.counters["cpu_ratio"] = own_seconds_ / ffmpeg_seconds_;
}

bool cpu_beside_ffmpeg::run_iterations(benchmark::State &state, const std::function<bool()> &own,
                                       const char *own_failure, const std::vector<std::string> &ffmpeg_words,
                                       const char *own_counter)
{
    for (auto _ : state) {
        if (!time_own(own)) {
            state.SkipWithError(own_failure);
            return false;
        }
        if (!time_ffmpeg(ffmpeg_words)) {
            state.SkipWithError("the ffmpeg command line failed");
            return false;
        }
    }
    report(state, own_counter);
    return true;
}
