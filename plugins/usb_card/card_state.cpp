/*
 * Keeps a card's control values in a text file that several processes share. card_state_read and
 * card_state_write hold a state_lock from the first stamp until they return, which ties the
 * version they hand back to the values beside it; the unlocked helpers rely on that lock. A write
 * reads the current file first, changes one element and puts out the whole set again, so what
 * other processes wrote to other elements survives.
 */
#include "card_state.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A lock on "<path>.lock", held for the object's life; `error` is 0 once it is held. The file is
// opened for reading only (flock needs no more), so that taking the lock does not look like a
// change to the processes that watch the folder.
class state_lock {
public:
    state_lock(const std::string &path, int operation)
    {
        // The lock has a file of its own because a write renames a new file over the state file: a
        // lock on the replaced one would not hold off a process that opens the new one.
        fd_ = open((path + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error = -errno;
            return;
        }
        while (flock(fd_, operation) != 0) {
            if (errno != EINTR) {
                error = -errno;
                return;
            }
        }
        error = 0;
    }
    ~state_lock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same descriptor as well, and so drop the lock early.
    state_lock(const state_lock &) = delete;
    state_lock &operator=(const state_lock &) = delete;

    int error = -EBADF;

private:
    int fd_ = -1;
};

bool fits(const card_element &element, const std::vector<long> &values)
{
    if (values.size() != element.channels)
        return false;
    for (const long value : values)
        if (value < element.min || value > element.max)
            return false;
    return true;
}

// "v1,v2,..." as numbers; false when the text is not such a list.
bool parse_values(const std::string &text, std::vector<long> &values)
{
    const char *at = text.data();
    const char *end = at + text.size();
    while (at < end) {
        long value = 0;
        const auto [stop, error] = std::from_chars(at, end, value);
        // "3,5" gives {3, 5}; "3x", "3,,5" and a number too large for a long are refused. Numbers
        // read before the bad one stay in `values`, so the caller must discard it on false.
        if (error != std::errc() || (stop != end && *stop != ','))
            return false;
        values.push_back(value);
        at = stop == end ? end : stop + 1;
    }
    return !values.empty();
}

void apply_line(const std::string &line, const std::vector<card_element> &elements, card_values &values)
{
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return;
    const std::string name = line.substr(0, equals);
    for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].name != name)
            continue;
        // Parsed into a vector of its own, so a bad line leaves the initial or earlier value
        // alone. When a name occurs twice, the last line that fits wins.
        std::vector<long> parsed;
        if (parse_values(line.substr(equals + 1), parsed) && fits(elements[i], parsed))
            values[i] = std::move(parsed);
        return;
    }
}

int read_unlocked(const std::string &path, const std::vector<card_element> &elements, card_values &values)
{
    values = card_initial_values(elements);
    FILE *file = std::fopen(path.c_str(), "re");
    if (!file)
        return errno == ENOENT ? 0 : -errno;
    std::string line;
    for (int c = std::fgetc(file);; c = std::fgetc(file)) {
        // The end of the file ends a line too, so a last line without a newline counts. After a
        // final newline the line is empty and apply_line passes over it.
        if (c == EOF || c == '\n') {
            apply_line(line, elements, values);
            line.clear();
            if (c == EOF)
                break;
            continue;
        }
        line += static_cast<char>(c);
    }
    const bool failed = std::ferror(file);
    std::fclose(file);
    return failed ? -EIO : 0;
}

int write_unlocked(const std::string &path, const std::vector<card_element> &elements, const card_values &values)
{
    std::string text;
    for (size_t i = 0; i < elements.size(); ++i) {
        text += elements[i].name + "=";
        for (size_t c = 0; c < values[i].size(); ++c) {
            if (c > 0)
                text += ',';
            text += std::to_string(values[i][c]);
        }
        text += "\n";
    }
    const std::string temporary = path + ".tmp";
    // One fixed name is enough because the caller holds the exclusive lock. It lies in the state
    // file's folder, as rename cannot cross file systems.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -errno;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? -errno : -EIO;
            close(fd);
            unlink(temporary.c_str());
            return error;
        }
        written += static_cast<size_t>(n);
    }
    if (close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved before unlink, which may set errno itself.
        const int error = -errno;
        unlink(temporary.c_str());
        return error;
    }
    return 0;
}

} // namespace

card_values card_initial_values(const std::vector<card_element> &elements)
{
    card_values values;
    for (const card_element &element : elements)
        values.emplace_back(element.channels, element.initial);
    return values;
}

int card_state_read(const std::string &path, const std::vector<card_element> &elements, card_values &values,
                    card_state_version &version)
{
    state_lock lock(path, LOCK_SH);
    if (lock.error < 0)
        return lock.error;
    // Under the shared lock, no writer that takes the exclusive one can put a new file in place
    // between the stamp and the read.
    const int err = zv_file_stamp_at(path.c_str(), version);
    return err < 0 ? err : read_unlocked(path, elements, values);
}

int card_state_write(const std::string &path, const std::vector<card_element> &elements, size_t index,
                     const std::vector<long> &wanted, card_values &values, card_state_version &version)
{
    if (index >= elements.size() || !fits(elements[index], wanted))
        return -EINVAL;
    state_lock lock(path, LOCK_EX);
    if (lock.error < 0)
        return lock.error;
    int err = zv_file_stamp_at(path.c_str(), version);
    if (err == 0)
        err = read_unlocked(path, elements, values);
    if (err < 0)
        return err;
    // With nothing to change the file is not replaced, so this call causes no rename for watchers
    // to report.
    if (values[index] == wanted)
        return 0;
    // Changed in a copy, so that a failed write leaves in `values` what was read from the file.
    card_values changed = values;
    changed[index] = wanted;
    err = write_unlocked(path, elements, changed);
    if (err < 0)
        return err;
    // The values are written whether or not their version can be had: an unknown version makes
    // the next reader read the file again.
    zv_file_stamp_at(path.c_str(), version);
    values = std::move(changed);
    return 1;
}
