// How the virtual wave devices reach alsa-lib, and through it PortAudio: PCM definitions added to
// alsa-lib's configuration inside this process, served by the project's own PCM plugin.
#pragma once

#include <string>

// Adds `definitions`, alsa-lib configuration text, to alsa-lib's global configuration. Call it
// before every Pa_Initialize: PortAudio's Pa_Terminate drops the global configuration. Returns 0,
// or a negative alsa-lib error code.
int alsa_config_add(const std::string &definitions);

// Keeps alsa-lib's and libjack's diagnostics off the host's standard error, for the process.
void alsa_silence_diagnostics();

// The path of the virtual device's PCM plugin: beside the library, where it was installed, or in
// the build tree. Empty when none is found.
std::string alsa_virtual_plugin_path();
