#include "sound/virtual/virtual_state.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;

constexpr const char *state_file = "/state.json";
constexpr const char *state_temp_file = "/state.json.new";
constexpr const char *lock_file = "/state.lock";

// The lock is on a file of its own: the state file is replaced at every write, and a lock on the
// replaced file would guard nothing.
class state_lock {
public:
    state_lock(const std::string &dir, int operation)
    {
        fd_ = open((dir + lock_file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        int locked;
        do
            locked = flock(fd_, operation);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~state_lock()
    {
        if (fd_ >= 0)
            close(fd_); // releases the lock
    }
    state_lock(const state_lock &) = delete;
    state_lock &operator=(const state_lock &) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

bool parse_id(const std::string &text, uint32_t &id)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long value = std::stoull(text);
    if (value > UINT32_MAX)
        return false;
    id = static_cast<uint32_t>(value);
    return true;
}

std::optional<uint32_t> read_preferred(const json &preferred, const char *key)
{
    if (!preferred.is_object() || !preferred.contains(key) || !preferred.at(key).is_number_unsigned())
        return std::nullopt;
    const auto id = preferred.at(key).get<uint64_t>();
    if (id > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(id);
}

// Entries of the wrong shape are skipped: their controls fall back to the description.
void read_controls(const json &controls, virtual_state &state)
{
    if (!controls.is_object())
        return;
    for (const auto &mixer : controls.items()) {
        uint32_t mixer_id;
        if (!parse_id(mixer.key(), mixer_id) || !mixer.value().is_object())
            continue;
        for (const auto &control : mixer.value().items()) {
            uint32_t control_id;
            if (!parse_id(control.key(), control_id) || !control.value().is_array())
                continue;
            std::vector<uint32_t> values;
            for (const json &value : control.value())
                if (value.is_number_unsigned() && value.get<uint64_t>() <= UINT32_MAX)
                    values.push_back(value.get<uint32_t>());
            if (values.size() == control.value().size())
                state.controls[{mixer_id, control_id}] = std::move(values);
        }
    }
}

void read_state_file(const std::string &dir, virtual_state &state)
{
    state = {};
    std::ifstream file(dir + state_file, std::ios::binary);
    if (!file)
        return;
    std::stringstream text;
    text << file.rdbuf();
    const json document = json::parse(text.str(), nullptr, false);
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
    if (state.preferred_in)
        preferred["wave_in"] = *state.preferred_in;
    if (state.preferred_out)
        preferred["wave_out"] = *state.preferred_out;
    document["preferred"] = preferred;
    json controls = json::object();
    for (const auto &[key, values] : state.controls)
        controls[std::to_string(key.first)][std::to_string(key.second)] = values;
    document["controls"] = controls;
    return document.dump(2) + "\n";
}

bool write_state_file(const std::string &dir, const virtual_state &state)
{
    const std::string temp = dir + state_temp_file;
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << state_text(state);
        file.close();
        if (!file) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), (dir + state_file).c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

bool virtual_state_read(const std::string &dir, virtual_state &state)
{
    const state_lock lock(dir, LOCK_SH);
    if (!lock.held())
        return false;
    read_state_file(dir, state);
    return true;
}

bool virtual_state_update(const std::string &dir, const std::function<void(virtual_state &)> &change)
{
    const state_lock lock(dir, LOCK_EX);
    if (!lock.held())
        return false;
    virtual_state state;
    read_state_file(dir, state);
    change(state);
    return write_state_file(dir, state);
}

std::vector<uint32_t> virtual_state_control_values(const virtual_state &state, uint32_t mixer_id,
                                                   const virtual_control &control)
{
    const auto stored = state.controls.find({mixer_id, control.id});
    if (stored != state.controls.end() && stored->second.size() == control.initial.size())
        return stored->second;
    return control.initial;
}

uint32_t virtual_state_preferred(const virtual_state &state, const virtual_description &description,
                                 sound_direction direction)
{
    const std::optional<uint32_t> &stored = state.preferred(direction);
    if (stored && *stored < description.devices(direction).size())
        return *stored;
    return description.preferred(direction);
}
