// A limit on the size of the files this process writes, for the length of a scope: a write past
// it fails with EFBIG instead of raising SIGXFSZ, as on a full disk.
#pragma once

#include <csignal>
#include <stdexcept>

#include <sys/resource.h>

class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes)
    {
        if (getrlimit(RLIMIT_FSIZE, &saved_) != 0)
            throw std::runtime_error("the file size limit cannot be read");
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            throw std::runtime_error("the file size limit cannot be set");
    }
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_handler_);
    }
    file_size_limit(const file_size_limit &) = delete;
    file_size_limit &operator=(const file_size_limit &) = delete;

private:
    rlimit saved_{};
    void (*saved_handler_)(int) = SIG_DFL;
};
