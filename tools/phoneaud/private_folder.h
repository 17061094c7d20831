// A folder of the tool's own for files that no other user may see or plant: in the user's
// runtime folder when there is one (the user's own, in memory), else in the temporary folder.
#pragma once

#include <string>

// Makes a new folder "BASE/PREFIX-XXXXXX" of mode 0700: its name, or empty when it cannot.
std::string make_private_folder(const std::string &prefix);
