// A private copy of alsa-lib's configuration, read afresh from its files (alsa.conf and what it
// loads: /etc/asound.conf, ~/.asoundrc). The layer reads cards, mixers and the preferred devices
// through it, so a changed ~/.asoundrc is seen at once and the host's own alsa-lib configuration
// is never dropped or changed underneath it.
#pragma once

#include <alsa/asoundlib.h>

class alsa_private_config {
public:
    alsa_private_config();
    ~alsa_private_config();
    alsa_private_config(const alsa_private_config &) = delete;
    alsa_private_config &operator=(const alsa_private_config &) = delete;

    // Null when the configuration could not be read.
    snd_config_t *top() const { return top_; }

private:
    snd_config_t *top_ = nullptr;
    snd_config_update_t *update_ = nullptr;
};
