// Pieces shared by the subcommands of the phoneaud tool. The tool is a host like any other: it
// reaches the library only through its C interface and message windows.
#pragma once

#include "phoneaud/phoneaud.h"

#include <optional>
#include <string>

// Exit codes.
constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// The options every subcommand takes.
struct common_options {
    std::optional<int> default_input_device;
    std::optional<int> default_output_device;
    std::optional<int> cur_input_device;
    std::optional<int> cur_output_device;
    std::optional<std::string> sound_system;
    std::optional<std::string> virtual_dir;
    std::optional<double> speed;
};

// Puts the common options in force: the environment settings first, then the device settings
// through their exports.
void apply_common_options(const common_options &options);

// Prints "phoneaud: WHAT (result CODE)" on standard error and returns exit_failed.
int report_failure(const std::string &what, int result);
int report_failure(const std::string &what);

// A file name as the library takes it. Names that are not valid UTF-8 are refused by the library.
std::u16string library_name(const std::string &utf8);

// The module started for one subcommand: a message window, the context and the monitor thread;
// torn down again at the end.
class module_session {
public:
    module_session();
    ~module_session();
    module_session(const module_session &) = delete;
    module_session &operator=(const module_session &) = delete;

    // 0 once the module runs, or the failing export's result.
    int start_result() const { return start_result_; }
    PhoneWindow window() const { return window_; }

private:
    PhoneWindow window_ = nullptr;
    bool initialised_ = false;
    int start_result_ = PHONE_ERROR_FAILED;
};

// Puts the options in force, starts the module for `command` and runs `body(session)`; a module
// that cannot be started is reported as the command's failure.
template <typename Body> int with_module(const common_options &options, const char *command, Body body)
{
    apply_common_options(options);
    module_session session;
    if (session.start_result() != PHONE_OK)
        return report_failure(std::string(command) + ": the module could not be started", session.start_result());
    return body(session);
}
