// The tool's standard streams. Results go to standard output, which is checked: a result that
// could not be written (a full disk, a closed descriptor) fails the run with one line on standard
// error. A descriptor of the three that is closed at the start is held on /dev/null, opened so
// that writes to it still fail, so that no file the library opens later takes its number.
#pragma once

// Called first in main.
void reserve_standard_streams();

// Writes out what standard output holds. false, once said on standard error, when it could not
// be written.
bool flush_output();
