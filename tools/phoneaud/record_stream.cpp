/*
 * Copies a growing recording from a temporary file to standard output. The constructor makes the
 * folder and the name, the recorder creates the file under it, and take_file must then succeed
 * before copy_new_bytes has anything to read. Each copy sends what is left of the header, then
 * reads from read_offset_ to the present end of the file, and put_out does the writing. Offsets
 * and the unsent header are kept between calls, so a copy that gave up its turn resumes at the
 * next byte.
 */
#include "record_stream.h"

#include "private_folder.h"

#include "wav/wav_format.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t copy_block = 65536;
constexpr size_t pipe_atomic_bytes = PIPE_BUF;

} // namespace

record_stream::state record_stream::put_out(const uint8_t *data, size_t size, size_t &put, int patience_ms)
{
    for (put = 0; put < size;) {
        pollfd ready[2] = {{STDOUT_FILENO, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
        const int seen = poll(ready, 2, patience_ms);
        if (seen < 0 && errno != EINTR) {
            failure_ = std::string("standard output: ") + std::strerror(errno);
            return state::failed;
        }
        if (seen == 0)
            return state::waiting;
        // Output comes first: a readable wake_fd_ ends the turn only while standard output can
        // take nothing. It is not drained here, so it stays readable for its owner.
        if (!(ready[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)))
            if (ready[1].revents & POLLIN)
                return state::waiting;
        // A poll broken off by a signal leaves both revents at zero and comes through here to be
        // repeated, with the full patience again.
        if (!ready[0].revents)
            continue;
        // No more than a pipe takes at once when it says it has room: the write does not wait.
        const ssize_t written = write(STDOUT_FILENO, data + put, std::min(size - put, pipe_atomic_bytes));
        if (written < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // EPIPE is seen only if SIGPIPE does not end the process first.
        if (written < 0 && errno == EPIPE)
            return state::output_closed; // the reader went away
        if (written <= 0) {
            failure_ = std::string("standard output: ") + std::strerror(written < 0 ? errno : EIO);
            return state::failed;
        }
        put += static_cast<size_t>(written);
        written_ += written;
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

record_stream::record_stream(const std::string &type, std::vector<uint8_t> header, int wake_fd)
    : samples_only_(type == "wav" || type == "raw"), header_(std::move(header)), wake_fd_(wake_fd)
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
    // Without O_CREAT this fails unless the recorder has already created the file. The open
    // descriptor keeps the data alive once the name is gone, and the cleared paths leave the
    // destructor only the descriptor to close.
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
    // A header that does not parse yet leaves -1, and the next copy tries again; once found, the
    // offset is kept.
    if (wav_parse(static_cast<uint64_t>(info.st_size), read_at, contents))
        data_offset_ = static_cast<long long>(contents.data_offset);
    return data_offset_;
}

record_stream::state record_stream::copy_new_bytes(int patience_ms)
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
        size_t put = 0;
        const state result = put_out(header_.data(), header_.size(), put, patience_ms);
        // Only the part that went out is dropped, so a header cut short continues in the next call
        // before any recorded data.
        header_.erase(header_.begin(), header_.begin() + static_cast<long>(put));
        if (result != state::running)
            return result;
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
        size_t put = 0;
        const state result = put_out(buffer, static_cast<size_t>(got), put, patience_ms);
        // Advances by what was written, not by what was read: if 8192 of 65536 bytes went out, the
        // next call reads the other 57344 from the file again.
        read_offset_ += static_cast<long long>(put);
        if (result != state::running)
            return result;
    }
    // What has been copied takes no room any more: a stream may run for hours. The writer may
    // still rewrite the header at the end, so the first block stays.
    const long long releasable = read_offset_ / copy_block * copy_block;
    // With read_offset_ at 200000, releasable is 196608: the first hole runs from 65536 to there.
    // The next waits until releasable exceeds 262144, so holes are not punched for every block.
    if (releasable > released_ + static_cast<long long>(copy_block)) {
        const long long from = released_ > 0 ? released_ : static_cast<long long>(copy_block);
        // KEEP_SIZE leaves the file's length and all offsets as they are. If the call fails,
        // released_ stays, and a later copy retries the whole range.
        if (fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, releasable - from) == 0)
            released_ = releasable;
    }
    return state::running;
}
