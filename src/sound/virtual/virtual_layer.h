// The virtual sound system: a sound-system layer served from a description file, a shared state
// file and the project's PCM plugin, all in the virtual directory (PHONEAUD_VIRTUAL_DIR).
//
// Every call first brings the description up to date (see virtual_description_cache.h), so
// faults can be switched on and off while the library runs. Control values and preferred devices
// are read from and written to the state file at each call, so several layers (in one process or
// in several) share one sound system. All calls may come from any thread.
#pragma once

#include "sound/sound_layer.h"
#include "sound/virtual/virtual_description_cache.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class virtual_layer final : public sound_layer {
public:
    virtual_layer() = default;
    virtual_layer(const virtual_layer &) = delete;
    virtual_layer &operator=(const virtual_layer &) = delete;

    int prepare_engine_start() override;
    uint32_t wave_device_count(sound_direction direction) override;
    int wave_device_caps(sound_direction direction, uint32_t id, sound_wave_caps &caps) override;
    bool wave_device_engine_name(sound_direction direction, uint32_t id, char *name, int name_bytes) override;
    int wave_device_sysfs_path(sound_direction direction, uint32_t id, std::string &path) override;
    const char *mapper_name() override;
    int preferred_device(sound_direction direction, uint32_t &id) override;
    int set_preferred_device(sound_direction direction, uint32_t id) override;

    int mixer_get_id(uint32_t object_id, uint32_t flags, uint32_t &mixer_id) override;
    int mixer_open(uint32_t mixer_id, uint32_t flags, sound_mixer_handle &handle) override;
    int mixer_close(sound_mixer_handle handle) override;
    int mixer_product_name(sound_mixer_handle handle, char (&name)[sound_name_bytes]) override;
    int mixer_get_line_info(sound_mixer_handle handle, sound_line &line, uint32_t flags) override;
    int mixer_get_line_control(sound_mixer_handle handle, uint32_t line_id, uint32_t control_type,
                               uint32_t &control_id) override;
    int mixer_get_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items, uint32_t *values) override;
    int mixer_set_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                         const uint32_t *values) override;
    int mixer_get_list_texts(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                             sound_list_text *texts) override;

    // Its directory's files finished or renamed into place (virtual_watch.h).
    std::unique_ptr<sound_change_watch> watch_changes() override;

private:
    class locked_view;

    std::mutex mutex_; // guards everything below
    virtual_description_cache cache_;
    std::map<sound_mixer_handle, uint32_t> open_mixers_;
    sound_mixer_handle last_handle_ = 0;
    // mapper_name hands out pointers that must outlive any reload; names are kept for good.
    std::set<std::string, std::less<>> mapper_names_;
};

// The virtual sound system always starts: one layer serves the process, as its state is shared
// through files anyway.
std::shared_ptr<sound_layer> virtual_layer_start(std::string &about);
