// The demo's sample: a short tune the tool synthesises itself.
#pragma once

#include <string>

constexpr int sample_rate_hz = 8000;

// Writes the tune as a mono 16-bit WAV file; false when the file cannot be written.
bool write_sample_tune(const std::string &path);
