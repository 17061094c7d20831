// The ALSA layer: the sound system of a machine without a sound server, served by alsa-lib. Wave
// devices are the sound cards' PCMs (see alsa_cards.h), the engine reaches each through a plug
// PCM that converts format, rate and channels, a card's mixer is mapped onto destinations,
// source lines and controls (alsa_mixer_model.h), and the preferred devices live in alsa-lib's
// configuration (alsa_preference.h).
//
// A layer is started for each engine start and lists the cards, their PCMs and the configuration
// as they are then, so a card plugged in or out is seen at the next start; mixers opened on it
// keep working on it. All calls may come from any thread.
#pragma once

#include "sound/alsa/alsa_cards.h"
#include "sound/alsa/alsa_control_values.h"
#include "sound/alsa/alsa_mixer_model.h"
#include "sound/alsa/alsa_private_config.h"
#include "sound/alsa/alsa_settings.h"
#include "sound/sound_layer.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class alsa_layer final : public sound_layer {
public:
    // Lists the cards as they are now.
    alsa_layer();
    ~alsa_layer() override;
    alsa_layer(const alsa_layer &) = delete;
    alsa_layer &operator=(const alsa_layer &) = delete;

    int prepare_engine_start() override;
    uint32_t wave_device_count(sound_direction direction) override;
    int wave_device_caps(sound_direction direction, uint32_t id, sound_wave_caps &caps) override;
    bool wave_device_engine_name(sound_direction direction, uint32_t id, char *name, int name_bytes) override;
    int wave_device_sysfs_path(sound_direction direction, uint32_t id, std::string &path) override;
    int wave_device_system_name(sound_direction direction, uint32_t id, std::string &name) override;
    const char *mapper_name() override;
    int preferred_device(sound_direction direction, uint32_t &id) override;
    int set_preferred_device(sound_direction direction, uint32_t id) override;

    bool has_cards() const { return !cards_.empty(); }
    const std::vector<alsa_card> &cards() const { return cards_; }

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

    // udev's sound cards and the listed cards' control events (alsa_watch.h).
    std::unique_ptr<sound_change_watch> watch_changes() override;
    // The card's PCM, looked at after failed transfers (alsa_stream_watch.h).
    std::shared_ptr<sound_stream_watch> watch_stream(sound_direction direction, uint32_t id) override;

private:
    struct open_mixer {
        std::string card; // the card's control name
        std::string name; // the card name
        snd_mixer_t *mixer = nullptr;
        alsa_mixer_model model;
    };

    const alsa_card *card_of(sound_direction direction, uint32_t id) const;
    // The preferred device's wave id: the one set through this layer, else the private state's,
    // else the configuration's, else 0.
    uint32_t preferred_id(sound_direction direction) const;
    // The open mixer behind `handle`, its events taken in; null for a closed or unknown handle.
    open_mixer *mixer_of(sound_mixer_handle handle);

    alsa_settings settings_;
    // Its mutex guards this layer as well: every layer on the copy takes turns with it.
    std::shared_ptr<alsa_private_config> config_;
    std::vector<alsa_card> cards_;
    std::vector<size_t> devices_[2]; // per direction (output, input): indexes into cards_
    // The cards this layer made preferred, per direction (-1: none): the configuration it read
    // at its start does not show them, and setting one direction keeps the other's.
    int set_cards_[2] = {-1, -1};
    std::map<sound_mixer_handle, open_mixer> open_mixers_;
    sound_mixer_handle last_handle_ = 0;
};

// Starts the layer when alsa-lib has at least one card (the kernel's or a configured one).
std::shared_ptr<sound_layer> alsa_layer_start(std::string &about);
