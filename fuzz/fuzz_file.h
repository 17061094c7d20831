// A fuzzer's input as a file on disk, since the reader opens files by name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

class fuzz_file {
public:
    fuzz_file(const uint8_t *data, size_t size, const char *suffix)
    {
        char pattern[] = "/tmp/phoneaud-fuzz-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            abort();
        for (size_t done = 0; done < size;) {
            const ssize_t written = write(fd, data + done, size - done);
            if (written <= 0)
                abort();
            done += static_cast<size_t>(written);
        }
        close(fd);
        // The container is probed from the contents; the suffix only steers the output format.
        path_ = std::string(pattern) + suffix;
        if (rename(pattern, path_.c_str()) != 0)
            abort();
    }
    ~fuzz_file() { unlink(path_.c_str()); }
    fuzz_file(const fuzz_file &) = delete;
    fuzz_file &operator=(const fuzz_file &) = delete;

    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};
