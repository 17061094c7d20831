// Text for alsa-lib's configuration: what the library, its plugins' definitions and the tests
// write into the configuration alsa-lib parses.
#pragma once

#include <string>

// `text` as a quoted alsa-lib configuration string that alsa-lib's parser reads back as exactly
// the bytes of `text` (any byte but 0, which a C string cannot hold).
std::string alsa_config_quoted(const std::string &text);
