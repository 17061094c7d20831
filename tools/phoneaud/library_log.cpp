#include "library_log.h"

#include "private_folder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixed buffers, filled once: remove_library_log may run in a thread that is about to end the
// process (the signal thread), where nothing may allocate. `log_kept` says that they are filled,
// and publishes them to that thread.
char log_folder[4096];
char log_path[4096 + sizeof "/log"];
std::atomic<bool> log_kept{false};

bool environment_names_a_log()
{
    const char *log = std::getenv("PHONEAUD_LOG");
    return log && *log && std::string(log) != "off";
}

// The message of one log line "[file#line][tag]message": what follows the second "]".
std::string message_of(const std::string &line)
{
    const size_t tag = line.find("][");
    const size_t end = tag == std::string::npos ? std::string::npos : line.find(']', tag + 2);
    return end == std::string::npos ? line : line.substr(end + 1);
}

} // namespace

void keep_library_log()
{
    if (environment_names_a_log() || log_kept.load())
        return;
    const std::string folder = make_private_folder("phoneaud-log");
    if (folder.empty())
        return;
    if (folder.size() + sizeof "/log" > sizeof log_folder) {
        rmdir(folder.c_str());
        return;
    }
    std::snprintf(log_folder, sizeof log_folder, "%s", folder.c_str());
    std::snprintf(log_path, sizeof log_path, "%s/log", folder.c_str());
    const int fd = open(log_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        rmdir(log_folder);
        log_folder[0] = log_path[0] = '\0';
        return;
    }
    close(fd);
    log_kept.store(true);
    setenv("PHONEAUD_LOG", log_path, 1);
    setenv("PHONEAUD_LOG_LEVEL", "warning", 0);
    std::atexit(remove_library_log);
}

long long library_log_mark()
{
    struct stat info {};
    return log_kept.load() && stat(log_path, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

std::string library_log_reason(long long mark)
{
    if (!log_kept.load())
        return {};
    std::FILE *file = std::fopen(log_path, "re");
    if (!file)
        return {};
    std::string line;
    if (std::fseek(file, static_cast<long>(mark), SEEK_SET) == 0) {
        for (int c; (c = std::fgetc(file)) != EOF && c != '\n';)
            line += static_cast<char>(c);
    }
    std::fclose(file);
    return line.empty() ? std::string() : message_of(line);
}

void remove_library_log()
{
    if (!log_kept.load())
        return;
    unlink(log_path);
    rmdir(log_folder);
}
