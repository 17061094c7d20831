// Text for alsa-lib's configuration: what the library, its plugins' definitions and the tests
// write into the configuration alsa-lib parses.
#pragma once

#include <string>

// `text` as a quoted alsa-lib configuration string, with C-like escapes.
std::string alsa_config_quoted(const std::string &text);
