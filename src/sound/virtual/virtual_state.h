// The virtual sound system's changing state: control values and the preferred devices. It lives
// in `<dir>/state.json` and is read and written under a lock on `<dir>/state.lock`, so that every
// process on the same directory sees one sound system, as it would see one real mixer. Neither
// file is ever opened through a link.
#pragma once

#include "sound/virtual/virtual_description.h"
#include "sound/virtual/virtual_dir.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct virtual_state {
    // By mixer id and control id. Controls never set are absent.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> controls;
    std::optional<uint32_t> preferred_in;
    std::optional<uint32_t> preferred_out;

    std::optional<uint32_t> &preferred(sound_direction direction)
    {
        return direction == sound_direction::input ? preferred_in : preferred_out;
    }
    const std::optional<uint32_t> &preferred(sound_direction direction) const
    {
        return direction == sound_direction::input ? preferred_in : preferred_out;
    }
};

// Reads the state under a shared lock. A missing file is an empty state, and so is a file that is
// not a state (it is replaced at the next update). False when the directory cannot be used (see
// virtual_dir_open) or another process keeps the lock for 2 s; the lock's timing out is logged.
bool virtual_state_read(const std::string &dir, virtual_state &state);

// Reads the state, lets `change` alter it and writes it back, all under an exclusive lock; false
// as virtual_state_read is, or when the new state cannot be written. The new state is written to a
// file of a random name and renamed over the old, so a crash leaves the old state or the new one.
bool virtual_state_update(const std::string &dir, const std::function<void(virtual_state &)> &change);

// The same on `folder`, the directory `dir` as virtual_dir_open opened it, for a caller that has
// just opened and checked it: false at once when it is none.
bool virtual_state_read(const zv_fd &folder, const std::string &dir, virtual_state &state);
bool virtual_state_update(const zv_fd &folder, const std::string &dir,
                          const std::function<void(virtual_state &)> &change);

// A control's values: the state's when it holds a fitting set, else the description's.
std::vector<uint32_t> virtual_state_control_values(const virtual_state &state, uint32_t mixer_id,
                                                   const virtual_control &control);

// The preferred device of a direction: the state's while it names a device, else the description's.
uint32_t virtual_state_preferred(const virtual_state &state, const virtual_description &description,
                                 sound_direction direction);
