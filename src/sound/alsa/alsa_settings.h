// The ALSA layer's settings, read from the environment at each engine start.
#pragma once

#include <string>
#include <vector>

struct alsa_settings {
    // PHONEAUD_ALSA_CARDS: cards alsa-lib knows by configuration, listed after the kernel's.
    std::vector<std::string> configured_cards;
    // PHONEAUD_ALSA_PREFERENCE: "asoundrc" (the default) writes the preferred devices into
    // ~/.asoundrc, "private" into the layer's own state file only.
    bool private_preference = false;
    std::string asoundrc_path;   // $HOME/.asoundrc
    std::string preference_path; // $XDG_STATE_HOME/phoneaud/alsa-preferred, or under ~/.local/state
};

alsa_settings alsa_read_settings();
