// The sound system's settings, read from the environment each time they are needed so that a
// host (or a test) may change them between engine starts.
#pragma once

#include "port/log.h"

#include <string>

struct sound_settings {
    std::string sound_system; // PHONEAUD_SOUND_SYSTEM; "auto" when unset or empty
    std::string virtual_dir;  // PHONEAUD_VIRTUAL_DIR, or the per-user runtime directory
    bool virtual_dir_is_default = false; // PHONEAUD_VIRTUAL_DIR is unset or empty
    double speed = 1.0;       // PHONEAUD_VIRTUAL_SPEED: 1 real time, larger faster, 0 unpaced
    std::string speed_text;   // the same factor as a decimal text, for the audio device
};

// The current settings. A speed that is not a finite decimal of 0 or more reads as 1, and is
// logged once each time such a value appears.
sound_settings sound_read_settings();

// Logs that `setting` has the unusable `value` and what follows from it. The settings are read at
// every engine start and mixer access, so each value is logged when it appears, not at each read.
void sound_log_bad_setting(const char *setting, const std::string &value, const char *consequence,
                           zv_source_place where = zv_source_place::current());

// Logs `text` for `topic` under `tag` when it differs from what was logged last for that topic; an
// empty text logs nothing and lets the next text be logged again. Conditions that persist across
// engine starts are logged when they appear, not at each start. The line names the caller's place.
void sound_log_on_change(const std::string &topic, const std::string &text,
                         zv_log_level level = zv_log_level::warning, const char *tag = "sound system",
                         zv_source_place where = zv_source_place::current());
