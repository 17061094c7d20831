// A private copy of alsa-lib's configuration, read from its files (alsa.conf and what it loads:
// the conf.d folders, /etc/asound.conf, ~/.asoundrc). The layer reads cards, mixers and the
// preferred devices through it, so the host's own alsa-lib configuration is never dropped or
// changed underneath it.
//
// Reading the files costs about a millisecond at every engine start (alsa.conf loads a dozen
// files, and the PulseAudio plugin's hook among them loads libpulse to ask whether a server
// runs), so one copy serves the process for as long as the files it came from are unchanged:
// each start looks at them (their identity, times and size, and the entries of the conf.d
// folders) and reads them again when one changed, so a changed ~/.asoundrc is still seen at the
// next start. Files of the alsa-lib package itself change with alsa.conf, which is looked at;
// the PulseAudio hook's answer is the one it gave when the files were read.
#pragma once

#include "port/file_stamp.h"

#include <alsa/asoundlib.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class alsa_private_config {
public:
    // The copy for the files as they are now.
    static std::shared_ptr<alsa_private_config> current();

    ~alsa_private_config();
    alsa_private_config(const alsa_private_config &) = delete;
    alsa_private_config &operator=(const alsa_private_config &) = delete;

    // Null when the configuration could not be read. Used only with mutex() held.
    snd_config_t *top() const { return top_; }
    // Held while the copy is used: alsa-lib changes a configuration while it searches it (the
    // hooks of a part run when the part is first looked up), and every layer shares the copy.
    std::mutex &mutex() { return mutex_; }

private:
    alsa_private_config() = default;

    std::mutex mutex_;
    snd_config_t *top_ = nullptr;
    snd_config_update_t *update_ = nullptr;
    // The files the copy was read from, as they were then (see alsa_private_config.cpp).
    std::vector<std::pair<std::string, zv_file_stamp>> files_;
};
