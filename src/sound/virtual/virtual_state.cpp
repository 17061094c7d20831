/*
 * Keeps preferred devices and control values in one JSON file shared by layers in any process. A
 * read parses the file under a shared lock; an update holds the exclusive lock while it reads
 * afresh, applies the change and replaces the file, so changes made by others in the meantime
 * survive. The overloads that take only a path open the directory first and pass its descriptor
 * on. Missing or malformed content counts as no state, and the two lookups at the end then answer
 * from the description.
 */
#include "sound/virtual/virtual_state.h"

#include "port/log.h"
#include "port/regular_file.h"
#include "sound/file_lock.h"
#include "sound/virtual/virtual_dir.h"
#include "sound/virtual/virtual_json_fields.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;

constexpr const char *state_file = "state.json";
constexpr const char *state_temp_prefix = "state.json.";
constexpr int state_temp_random_chars = 8;
constexpr const char *lock_file = "state.lock";
constexpr size_t state_limit_bytes = 1 << 20;

// Set while a lock has timed out and none has been taken since: one log line per such spell.
std::atomic<bool> lock_timeout_reported{false};

void log_lock_timeout(const std::string &dir)
{
    // exchange returns the earlier value, so among threads that time out together only one writes
    // the line.
    if (lock_timeout_reported.exchange(true))
        return;
    zv_log_line(zv_log_level::warning, "sound system",
                "virtual sound system: %s/%s stayed locked by another process for %lld ms; the call fails", dir.c_str(),
                lock_file, static_cast<long long>(sound_file_lock_bound.count()));
}

bool take_lock(int fd, int operation, const std::string &dir)
{
    if (sound_lock_file(fd, operation)) {
        // A lock taken ends the spell, so the next timeout is logged again.
        lock_timeout_reported.store(false);
        return true;
    }
    if (errno == EWOULDBLOCK)
        log_lock_timeout(dir);
    return false;
}

// The lock is on a file of its own: the state file is replaced at every write, and a lock on the
// replaced file would guard nothing.
class state_lock {
public:
    // The lock file is made at first need and is neither removed nor renamed here, so all users
    // lock the same file. If it cannot be opened or locked, `fd_` ends up empty and held() is
    // false.
    state_lock(const zv_fd &folder, const std::string &dir, int operation)
        : fd_(virtual_dir_open_file(folder, lock_file, O_RDWR | O_CREAT))
    {
        if (fd_ && !take_lock(fd_.get(), operation, dir))
            fd_ = zv_fd();
    }
    bool held() const { return static_cast<bool>(fd_); }

private:
    zv_fd fd_; // closing it releases the lock
};

// Entries of the wrong shape are skipped: their controls fall back to the description.
void read_controls(const json &controls, virtual_state &state)
{
    if (!controls.is_object())
        return;
    for (const auto &mixer : controls.items()) {
        const std::optional<uint32_t> mixer_id = json_id_key(mixer.key());
        if (!mixer_id || !mixer.value().is_object())
            continue;
        for (const auto &control : mixer.value().items()) {
            const std::optional<uint32_t> control_id = json_id_key(control.key());
            if (!control_id || !control.value().is_array())
                continue;
            std::vector<uint32_t> values;
            for (const json &value : control.value())
                if (const std::optional<uint32_t> number = json_uint32(value))
                    values.push_back(*number);
            // A list counts only if every element was a number. From [10, "x", 30] two numbers
            // remain out of three, and keeping them would move 30 to the second item's place.
            if (values.size() == control.value().size())
                state.controls[{*mixer_id, *control_id}] = std::move(values);
        }
    }
}

std::optional<uint32_t> read_preferred(const json &preferred, const char *key)
{
    if (!preferred.is_object() || !preferred.contains(key))
        return std::nullopt;
    return json_uint32(preferred.at(key));
}

// A state file that is not a regular file of at most 1 MiB (a link, for one, is never followed)
// reads as no state, and is replaced at the next write.
void read_state_file(const zv_fd &folder, virtual_state &state)
{
    // Cleared first, so that each early return below leaves an empty state and not the caller's
    // old values.
    state = {};
    std::string text;
    if (virtual_dir_read_file(folder, state_file, state_limit_bytes, text) != 0)
        return;
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so fails the next check.
    const json document = json::parse(text, nullptr, false);
    if (!document.is_object())
        return;
    if (document.contains("preferred")) {
        state.preferred_in = read_preferred(document.at("preferred"), "wave_in");
        state.preferred_out = read_preferred(document.at("preferred"), "wave_out");
    }
    if (document.contains("controls"))
        read_controls(document.at("controls"), state);
}

std::string state_text(const virtual_state &state)
{
    json document = json::object();
    json preferred = json::object();
    // A preference that is not set is left out, and reads back as not set.
    if (state.preferred_in)
        preferred["wave_in"] = *state.preferred_in;
    if (state.preferred_out)
        preferred["wave_out"] = *state.preferred_out;
    document["preferred"] = preferred;
    json controls = json::object();
    // JSON object keys are strings, so both ids are spelled in decimal: control 5 of mixer 0 with
    // the value 7 becomes {"0": {"5": [7]}}, the shape read_controls expects.
    for (const auto &[key, values] : state.controls)
        controls[std::to_string(key.first)][std::to_string(key.second)] = values;
    document["controls"] = controls;
    return document.dump(2) + "\n";
}

bool write_state_file(const zv_fd &folder, const virtual_state &state)
{
    std::string temp;
    // The temporary file is made in the same directory because a rename replaces the target in one
    // step only within a file system. A reader thus finds the old file or the new one, not half of
    // either.
    zv_fd file(zv_create_temp_at(folder.get(), state_temp_prefix, state_temp_random_chars, temp));
    if (!file)
        return false;
    // close is checked because some write errors show up only there. release() gives up ownership
    // first, so the descriptor is not closed twice; if the write failed, `file` closes it.
    const bool written = zv_write_all(file.get(), state_text(state)) == 0 && close(file.release()) == 0;
    if (!written || renameat(folder.get(), temp.c_str(), folder.get(), state_file) != 0) {
        // The former state file is still in place at this point; only the leftover is removed.
        unlinkat(folder.get(), temp.c_str(), 0);
        return false;
    }
    return true;
}

// Runs `use` on `folder` while the state lock of `operation` is held; false when there is no
// folder or the lock cannot be had, else what `use` gives.
template <typename Use>
bool with_state_lock(const zv_fd &folder, const std::string &dir, int operation, Use use)
{
    if (!folder)
        return false;
    const state_lock lock(folder, dir, operation);
    // `use` runs before `lock` is destroyed, so the lock covers all of it.
    return lock.held() && use();
}

zv_fd open_state_dir(const std::string &dir)
{
    // The reason is dropped: callers only see that there is no folder. The directory is not
    // created here either.
    std::string why;
    return virtual_dir_open(dir, false, why);
}

} // namespace

bool virtual_state_read(const std::string &dir, virtual_state &state)
{
    // The temporary descriptor lives until the full expression ends, so the folder stays open
    // during the inner call.
    return virtual_state_read(open_state_dir(dir), dir, state);
}

bool virtual_state_update(const std::string &dir, const std::function<void(virtual_state &)> &change)
{
    return virtual_state_update(open_state_dir(dir), dir, change);
}

bool virtual_state_read(const zv_fd &folder, const std::string &dir, virtual_state &state)
{
    return with_state_lock(folder, dir, LOCK_SH, [&] {
        read_state_file(folder, state);
        return true;
    });
}

bool virtual_state_update(const zv_fd &folder, const std::string &dir,
                          const std::function<void(virtual_state &)> &change)
{
    return with_state_lock(folder, dir, LOCK_EX, [&] {
        virtual_state state;
        read_state_file(folder, state);
        change(state);
        return write_state_file(folder, state);
    });
}

std::vector<uint32_t> virtual_state_control_values(const virtual_state &state, uint32_t mixer_id,
                                                   const virtual_control &control)
{
    const auto stored = state.controls.find({mixer_id, control.id});
    // The lengths differ when the description changed after the values were stored: three values
    // for a selector that now has four items are passed over in favour of the initial ones.
    if (stored != state.controls.end() && stored->second.size() == control.initial.size())
        return stored->second;
    return control.initial;
}

uint32_t virtual_state_preferred(const virtual_state &state, const virtual_description &description,
                                 sound_direction direction)
{
    const std::optional<uint32_t> &stored = state.preferred(direction);
    // With two devices a stored 2 is out of range and the description's choice applies. The stored
    // number is not erased, so it counts again once a third device is there.
    if (stored && *stored < description.devices(direction).size())
        return *stored;
    return description.preferred(direction);
}
