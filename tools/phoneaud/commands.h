// The subcommands of the phoneaud tool. Each returns the process's exit code.
#pragma once

#include "safe_text.h"
#include "tool.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct play_options {
    std::string file; // as given; "-" for standard input
    std::string path; // the file opened: `file` (standard input is played as a stream)
    long long start_ms = 0;
    std::string shown_name() const { return file == "-" ? "(standard input)" : shown_text(file); }
};

struct record_options {
    std::string file; // as given; "-" for standard output
    std::string path; // the file written: `file`, or the temporary file behind standard output
    int rate = 8000;
    int channels = 1;
    std::optional<double> seconds;
    std::string type; // -t: the format asked for ("wav", "raw", "mp3", ...), lower case; empty when not given
    std::string shown_name() const { return file == "-" ? "(standard output)" : shown_text(file); }
};

int run_play(const common_options &options, const play_options &play);
int run_record(const common_options &options, const record_options &record);
int run_join(const common_options &options, const std::string &output, const std::vector<std::string> &inputs);
int run_volume(const common_options &options, const std::vector<unsigned long> &values);
int run_mic(const common_options &options, const std::optional<unsigned long> &value);
int run_mute(const common_options &options, const std::optional<std::string> &value);
int run_monitor(const common_options &options);
int run_keys(const common_options &options);
int run_devices(const common_options &options);
int run_demo(const common_options &options, const std::string &tool_path, bool keep);

// Prints the session's messages as they come (only the keypad's with `keypad_only`), in words or
// as JSON objects, until a stop signal; returns the exit code for the signal. `announce` runs
// once the stop signals are the loop's, so that a signal after what it prints ends the loop well.
int print_messages_until_stopped(module_session &session, bool json, bool keypad_only,
                                 const std::function<void()> &announce);

// Plays `options.path` through an open session: the live line on a terminal and its keys, or one
// line at the start and one at the end. Used by play and by the demo.
int play_in_session(module_session &session, const play_options &options);
class record_stream;
// Records into `options.path` through an open session until the length asked for, q or a stop
// signal; with `stream`, what the file gains goes on to standard output as it comes.
int record_in_session(module_session &session, const record_options &options, record_stream *stream = nullptr);
