// alsa-lib's diagnostics and the virtual device's PCM plugin, which serves the virtual wave devices
// to the audio engine (see engine_alsa_config.h).
#pragma once

#include <alsa/asoundlib.h>

#include <string>

// Keeps alsa-lib's diagnostics off the host's standard error while it lives, on the calling thread
// alone: every call of the library into its audio engine runs inside one, so a host that starts
// the engine every two seconds gets nothing on its terminal. alsa-lib's own handler, which would
// print them, asks the thread's handler first; a host that uses alsa-lib itself keeps its own
// messages on its other threads and outside the library's calls, and a handler of its own
// (which then gets the library's messages too).
class alsa_quiet_scope {
public:
    alsa_quiet_scope();
    ~alsa_quiet_scope();
    alsa_quiet_scope(const alsa_quiet_scope &) = delete;
    alsa_quiet_scope &operator=(const alsa_quiet_scope &) = delete;

private:
    snd_local_error_handler_t previous_;
};

// The path of the virtual device's PCM plugin, the first that exists of: beside the module that
// holds this code (the library, or a program linked with it), in the "phoneaud" folder beside it,
// where it is installed, and in the build tree. Empty when none is found.
std::string alsa_virtual_plugin_path();

// `text` as a quoted alsa-lib configuration string that alsa-lib's parser reads back as exactly
// the bytes of `text` (any byte but 0, which a C string cannot hold).
std::string alsa_config_quoted(const std::string &text);
