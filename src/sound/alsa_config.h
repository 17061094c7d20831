// alsa-lib's diagnostics and the virtual device's PCM plugin, which serves the virtual wave devices
// to the audio engine (see engine_alsa_config.h).
#pragma once

#include <string>

// Keeps alsa-lib's diagnostics off the host's standard error, for the process.
void alsa_silence_diagnostics();

// The path of the virtual device's PCM plugin, the first that exists of: beside the module that
// holds this code (the library, or a program linked with it), in the "phoneaud" folder beside it,
// where it is installed, and in the build tree. Empty when none is found.
std::string alsa_virtual_plugin_path();
