// What a benchmark measures beside the ffmpeg command line: CPU time of this process and of its
// finished children, and one ffmpeg run.
#pragma once

#include <string>
#include <vector>

double process_cpu_seconds();
double children_cpu_seconds();
// Runs ffmpeg quietly with `words` after its own options; true when it exited with 0.
bool run_ffmpeg(std::vector<std::string> words);
