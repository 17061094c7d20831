// The library's log, kept for the run so that a failure can say why at the default level. The
// library tells its reasons (which sound system did not start and why, which device refused which
// stream) only through its log; unless the user sent the log somewhere (-v, PHONEAUD_LOG), the
// tool points it at a private file of its own, removed when the run ends, and quotes the lines a
// failed call logged.
#pragma once

#include <string>

// Sends the library's warnings and errors to the tool's private file, when the environment
// does not send them elsewhere. Called before the library logs anything.
void keep_library_log();

// Where the log stands now: the lines logged after this mark belong to what follows.
long long library_log_mark();
// The mark of the run's start: the private file holds this run's lines alone.
constexpr long long library_log_start = 0;
// The first message the library logged after `mark` (its text without the log's prefix), or
// empty: none was logged, or the log goes where the user sent it and they read it there.
std::string library_log_reason(long long mark);

// Removes the private file and its folder. Safe in a thread that ends the process at once.
void remove_library_log();
