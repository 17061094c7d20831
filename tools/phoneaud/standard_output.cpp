#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void reserve_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // Input reads nothing; output, opened for reading only, refuses every write.
        const int reserved = open("/dev/null", O_RDONLY);
        if (reserved >= 0 && reserved != fd) {
            dup2(reserved, fd);
            close(reserved);
        }
    }
    // Through a pipe or into a file, the output is written in blocks: a failed write then comes
    // with its own reason at the flush. The commands that print as things happen flush each line.
    if (!isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IOFBF, 0);
}

bool flush_output()
{
    static bool said = false;
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    if (!said)
        std::fprintf(stderr, "phoneaud: cannot write to standard output: %s\n",
                     errno != 0 ? std::strerror(errno) : "the write failed");
    said = true;
    return false;
}
