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

// The options every subcommand takes, before or after the subcommand's name.
struct common_options {
    std::optional<int> default_input_device;
    std::optional<int> default_output_device;
    std::optional<int> cur_input_device;
    std::optional<int> cur_output_device;
    std::optional<std::string> device; // "handset" or "system"
    std::optional<std::string> sound_system;
    std::optional<std::string> virtual_dir;
    std::optional<double> speed;
    bool require_handset = false;
    bool quiet = false;
    bool json = false;
    int verbose = 0;
};

// The tool's settings for the run, from the common options.
bool quiet();

// Puts the common options in force: the environment settings first (the log among them), then
// the device settings through their exports. Unlike the library's own initial settings, the
// tool leaves the system's preferred devices alone unless --default-input-device or
// --default-output-device asks otherwise: reading a volume must not move the desktop's default
// sink. exit_ok, or exit_usage (said on standard error) when PHONEAUD_SOUND_SYSTEM names no
// sound system the library knows.
int apply_common_options(const common_options &options);

// The default-device setting the tool gives the library when no option sets one: the system's
// preference is never changed.
constexpr int leave_system_preference = 2;

// Prints "phoneaud: WHAT (result CODE)" on standard error and returns exit_failed.
int report_failure(const std::string &what, int result);
int report_failure(const std::string &what);
// Prints "phoneaud: WHAT" on standard error, as a notice that does not end the run.
void report_notice(const std::string &what);
// Refuses --json for a command that prints no JSON: exit_usage, said on standard error.
int refuse_json(const char *command);

// Why a library call made after `log_mark` (library_log_mark()) failed, in the library's words:
// the first line it logged since, else why the sound system did not start; empty when neither
// tells.
std::string failure_cause(long long log_mark);
// "WHAT: CAUSE", or WHAT alone without a cause.
std::string with_cause(const std::string &what, const std::string &cause);

// A file name as the library takes it. Names that are not valid UTF-8 are refused by the library.
std::u16string library_name(const std::string &utf8);

// Whether the handset is there for `direction` (true: input) and the library's streams will use
// it. Without it the tool says on standard error which device is used instead, and with
// --require-handset the run fails: false then, with the failure reported.
bool check_handset(bool input, const common_options &options, const char *command);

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
    // Drops the messages waiting in the window, so the next command sees only its own.
    void drain_messages();

private:
    PhoneWindow window_ = nullptr;
    bool initialised_ = false;
    int start_result_ = PHONE_ERROR_FAILED;
};

// A message window of its own for one command, destroyed at the end.
class own_window {
public:
    own_window() : window_(PhoneCreateMessageWindow()) {}
    ~own_window() { PhoneDestroyMessageWindow(window_); }
    own_window(const own_window &) = delete;
    own_window &operator=(const own_window &) = delete;
    PhoneWindow get() const { return window_; }

private:
    PhoneWindow window_;
};

// Puts the options in force, starts the module for `command` and runs `body(session)`; a module
// that cannot be started is reported as the command's failure.
template <typename Body> int with_module(const common_options &options, const char *command, Body body)
{
    if (const int code = apply_common_options(options); code != exit_ok)
        return code;
    module_session session;
    if (session.start_result() != PHONE_OK)
        return report_failure(std::string(command) + ": the module could not be started", session.start_result());
    return body(session);
}
