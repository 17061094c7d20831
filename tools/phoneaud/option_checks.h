// Checks of the tool's numeric options, made on the text as typed: a value the parser would turn
// into something else (NaN, infinity, a duration that rounds to no time at all) is refused with
// the range in words, never a silent stand-in.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

// A finite decimal from `low` to `high`, both inclusive; `what` ("a number of seconds") names it
// in the message: "'nan' is not a number of seconds from 0.001 to 1000000000".
CLI::Validator decimal_range(double low, double high, const std::string &what);

// A whole number from `low` to `high`, both inclusive.
CLI::Validator whole_range(long long low, long long high, const std::string &what);

// The shortest recording length: the library counts in milliseconds, and a length that rounds
// to 0 would mean no limit at all.
constexpr double shortest_seconds = 0.001;
// The longest time the tool takes for a duration or a position: about 31 years, far inside the
// library's millisecond arithmetic.
constexpr double longest_seconds = 1e9;
// The fastest pacing of the virtual devices the tool sets: beyond it a device delivers blocks
// faster than any player keeps up with, and 0 (unpaced) is the way to ask for no pacing.
constexpr double fastest_speed = 1000;
