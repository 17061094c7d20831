// The subcommands of the phoneaud tool. Each returns the process's exit code.
#pragma once

#include "tool.h"

#include <optional>
#include <string>
#include <vector>

struct play_options {
    std::string file;
    long long start_ms = 0;
};

struct record_options {
    std::string file;
    int rate = 8000;
    int channels = 1;
    std::optional<double> seconds;
};

int run_play(const common_options &options, const play_options &play);
int run_record(const common_options &options, const record_options &record);
int run_join(const common_options &options, const std::string &output, const std::vector<std::string> &inputs);
int run_volume(const common_options &options, const std::vector<unsigned long> &values);
int run_mic(const common_options &options, const std::optional<unsigned long> &value);
int run_mute(const common_options &options, const std::optional<std::string> &value);
int run_monitor(const common_options &options);
int run_devices(const common_options &options);
int run_demo(const common_options &options);

// Plays `file` through an open session: the live line on a terminal and its keys, or one line
// at the start and one at the end. Used by play and by the demo.
int play_in_session(module_session &session, const play_options &play);
// Records into `file` through an open session until the time limit, q or Ctrl-C.
int record_in_session(module_session &session, const record_options &record);
