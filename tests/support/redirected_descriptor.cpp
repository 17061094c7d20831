/*
 * Points a descriptor at a file through dup2, keeping a duplicate of the old target; saved_
 * turning -1 marks it as already put back.
 */
#include "support/redirected_descriptor.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

redirected_descriptor::redirected_descriptor(int fd, const std::string &path) : fd_(fd)
{
    std::fflush(nullptr);
    saved_ = dup(fd);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, fd);
    close(file);
}

void redirected_descriptor::restore()
{
    if (saved_ < 0)
        return;
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
}
