// The one table of the benchmark run, as Markdown: work, phoneaud, ffmpeg, ratio, resources.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct table_row {
    std::string work, phoneaud, ffmpeg, ratio, resources;
};

void print_table(std::FILE *out, const std::vector<table_row> &rows);

// A time in the unit that suits it ("17.1 us", "7.41 ms", "1.25 s"); "-" when there is none.
std::string format_time(std::optional<double> seconds);
// A number with `decimals` decimals; "-" when there is none.
std::string format_number(std::optional<double> value, int decimals);
// `part` over `whole` with two decimals; "-" when either is missing or `whole` is not above 0.
std::string format_ratio(std::optional<double> part, std::optional<double> whole);
