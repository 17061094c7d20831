#include "record_stream.h"

#include "private_folder.h"

#include "wav/wav_format.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t copy_block = 65536;

} // namespace

record_stream::state record_stream::put_out(const uint8_t *data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t put = write(STDOUT_FILENO, data + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno == EPIPE)
            return state::output_closed; // the reader went away
        if (put <= 0) {
            failure_ = std::string("standard output: ") + std::strerror(put < 0 ? errno : EIO);
            return state::failed;
        }
        done += static_cast<size_t>(put);
        written_ += put;
    }
    return state::running;
}

bool record_stream::streamable(const std::string &type, std::string &why)
{
    if (type == "m4a") {
        why = "an M4A file's index is written at its end, so it cannot be streamed; record into a file";
        return false;
    }
    return true;
}

record_stream::record_stream(const std::string &type, std::vector<uint8_t> header)
    : samples_only_(type == "wav" || type == "raw"), header_(std::move(header))
{
    folder_ = make_private_folder("phoneaud-stream");
    if (!folder_.empty())
        path_ = folder_ + "/stream." + (samples_only_ ? "wav" : type);
}

record_stream::~record_stream()
{
    if (fd_ >= 0)
        close(fd_);
    if (!path_.empty())
        unlink(path_.c_str());
    if (!folder_.empty())
        rmdir(folder_.c_str());
}

bool record_stream::take_file()
{
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    unlink(path_.c_str());
    rmdir(folder_.c_str());
    path_.clear();
    folder_.clear();
    return fd_ >= 0;
}

long long record_stream::samples_offset()
{
    if (data_offset_ >= 0)
        return data_offset_;
    struct stat info {};
    if (fstat(fd_, &info) != 0)
        return -1;
    const auto read_at = [this](void *into, size_t bytes, uint64_t offset) {
        const ssize_t got = pread(fd_, into, bytes, static_cast<off_t>(offset));
        return got > 0 ? static_cast<size_t>(got) : size_t{0};
    };
    wav_contents contents{};
    if (wav_parse(static_cast<uint64_t>(info.st_size), read_at, contents))
        data_offset_ = static_cast<long long>(contents.data_offset);
    return data_offset_;
}

record_stream::state record_stream::copy_new_bytes()
{
    if (fd_ < 0)
        return state::failed;
    if (samples_only_) {
        const long long start = samples_offset();
        if (start < 0)
            return state::running;
        if (read_offset_ < start)
            read_offset_ = start;
    }
    if (!header_.empty()) {
        if (const state put = put_out(header_.data(), header_.size()); put != state::running)
            return put;
        header_.clear();
    }
    uint8_t buffer[copy_block];
    for (;;) {
        const ssize_t got = pread(fd_, buffer, sizeof buffer, read_offset_);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failure_ = std::string("the recording's file: ") + std::strerror(errno);
            return state::failed;
        }
        if (got == 0)
            break;
        if (const state put = put_out(buffer, static_cast<size_t>(got)); put != state::running)
            return put;
        read_offset_ += got;
    }
    // What has been copied takes no room any more: a stream may run for hours. The writer may
    // still rewrite the header at the end, so the first block stays.
    const long long releasable = read_offset_ / copy_block * copy_block;
    if (releasable > released_ + static_cast<long long>(copy_block)) {
        const long long from = released_ > 0 ? released_ : static_cast<long long>(copy_block);
        if (fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, releasable - from) == 0)
            released_ = releasable;
    }
    return state::running;
}
