// The format of a recording into a named file: the library chooses the container by the name's
// extension, so -t can only confirm it. A -t that names another format is refused, and a name
// that chooses no container is recorded as the library records it (MP3), with a warning.
#pragma once

#include "commands.h"

// exit_ok, or exit_usage with the refusal said on standard error.
int check_record_format(const record_options &options);
