/*
 * Spawns a command, waits for it and turns the kernel's accounting for that child into figures.
 * The argument and environment strings are built first, then the pointer arrays into them, which
 * the spawn reads. A failed spawn or wait returns the default figures, whose succeeded is false.
 */
#include "process_run.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace {

double seconds_of(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The process's environment with `added` in force over it.
std::vector<std::string> merged_environment(const std::vector<std::string> &added)
{
    std::vector<std::string> merged;
    for (char **entry = environ; *entry; ++entry) {
        const char *equals = strchr(*entry, '=');
        // The length takes in the "=", so that a setting for "PATH=" (5 characters) replaces PATH
        // but leaves PATHS alone.
        const size_t name_length = equals ? static_cast<size_t>(equals - *entry) + 1 : strlen(*entry);
        bool replaced = false;
        for (const std::string &setting : added)
            replaced |= setting.compare(0, name_length, *entry, name_length) == 0;
        if (!replaced)
            merged.emplace_back(*entry);
    }
    merged.insert(merged.end(), added.begin(), added.end());
    return merged;
}

// The pointers refer into `words`, which must outlive them unchanged; the closing null marks the
// end for the spawn call.
std::vector<char *> pointers_to(std::vector<std::string> &words)
{
    std::vector<char *> pointers;
    for (std::string &word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

process_figures run_process(const std::vector<std::string> &command, const std::vector<std::string> &environment)
{
    std::vector<std::string> arguments = command;
    std::vector<std::string> variables = merged_environment(environment);
    const std::vector<char *> argv = pointers_to(arguments);
    const std::vector<char *> envp = pointers_to(variables);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    process_figures figures;
    // Started before the spawn, so the wall time includes creating the process and loading the
    // program.
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const bool spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
        return figures;
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and reports usage for it, not a running total over earlier children.
    if (wait4(child, &status, 0, &usage) != child)
        return figures;
    figures.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child killed by a signal has no exit status and counts as failed.
    figures.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    figures.cpu_s = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    // Linux gives ru_maxrss in kilobytes: 20480 becomes 20 MB.
    figures.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return figures;
}
