// A whole file as a string, for tests that compare what was written.
#pragma once

#include <string>

// The file's bytes, unchanged; empty when it cannot be read.
std::string read_text_file(const std::string &path);
