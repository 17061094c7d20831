// The ALSA layer: the sound system of a machine without a sound server, served by alsa-lib. Wave
// devices are the sound cards' PCMs (see alsa_cards.h), the engine reaches each through a plug
// PCM that converts format, rate and channels, a card's mixer is mapped onto destinations,
// source lines and controls (alsa_mixer_model.h), and the preferred devices live in alsa-lib's
// configuration (alsa_preference.h).
//
// The cards, their PCMs and the configuration are read afresh at each engine start (and at the
// first call of all), so a card plugged in or out is seen at the next start. All calls may come
// from any thread.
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
    alsa_layer() = default;
    ~alsa_layer() override;
    alsa_layer(const alsa_layer &) = delete;
    alsa_layer &operator=(const alsa_layer &) = delete;

    int prepare_engine_start() override;
    uint32_t wave_device_count(sound_direction direction) override;
    int wave_device_caps(sound_direction direction, uint32_t id, sound_wave_caps &caps) override;
    bool wave_device_engine_name(sound_direction direction, uint32_t id, char *name, int name_bytes) override;
    const char *mapper_name() override;
    int wave_message(sound_direction direction, uint32_t device, uint32_t message, uintptr_t param1,
                     uintptr_t param2) override;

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

private:
    struct open_mixer {
        std::string card; // the card's control name
        std::string name; // the card name
        snd_mixer_t *mixer = nullptr;
        alsa_mixer_model model;
    };

    void refresh();
    void refresh_once();
    const alsa_card *card_of(sound_direction direction, uint32_t id) const;
    // The preferred device's wave id: the private state's, else the configuration's, else 0.
    uint32_t preferred_id(sound_direction direction) const;
    int set_preferred(sound_direction direction, uint32_t id);
    // The open mixer behind `handle`, its events taken in; null for a closed or unknown handle.
    open_mixer *mixer_of(sound_mixer_handle handle);

    std::mutex mutex_;
    bool refreshed_ = false;
    alsa_settings settings_;
    std::unique_ptr<alsa_private_config> config_;
    std::vector<alsa_card> cards_;
    std::vector<size_t> devices_[2]; // per direction (output, input): indexes into cards_
    std::map<sound_mixer_handle, open_mixer> open_mixers_;
    sound_mixer_handle last_handle_ = 0;
    alsa_volume_memory volumes_;
};
