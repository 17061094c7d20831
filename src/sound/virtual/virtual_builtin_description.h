// The description the virtual sound system serves when its directory holds none.
#pragma once

#include <string>

// The built-in description as JSON text, in the format virtual_description_parse reads.
const std::string &virtual_builtin_description_json();
