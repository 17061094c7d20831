// Where the virtual device's PCM plugin is, which serves the virtual wave devices to the audio
// engine (see engine_alsa_config.h).
#pragma once

#include <string>

// The path of the plugin, the first that exists of: beside the module that holds this code (the
// library, or a program linked with it), in the "phoneaud" folder beside it, where it is
// installed, and in the build tree. Empty when none is found.
std::string virtual_plugin_path();
