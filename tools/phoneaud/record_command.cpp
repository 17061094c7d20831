// phoneaud record: records the handset's microphone into a file whose format follows its name.
#include "commands.h"
#include "terminal.h"

#include <chrono>
#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr int refresh_ms = 200;

long long file_bytes(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

std::string size_text(long long bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1000.0);
    return text;
}

} // namespace

int record_in_session(module_session &session, const record_options &options)
{
    int32_t error = 0;
    const std::u16string name = library_name(options.file);
    const PhoneRecorder recorder = PhoneRecordFile(name.c_str(), options.rate, options.channels, 0, &error);
    if (!recorder)
        return report_failure("record: cannot record into '" + options.file + "'", error);

    raw_keys keys;
    const bool live = stdout_is_terminal();
    if (!live)
        std::printf("Recording %s (%d Hz, %d channel%s)\n", options.file.c_str(), options.rate, options.channels,
                    options.channels == 1 ? "" : "s");
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };

    bool ended_by_itself = false;
    for (;;) {
        if (live)
            show_live_line("recording  " + format_time(elapsed_ms()) + "  " + size_text(file_bytes(options.file)) + "  " +
                           options.file + (keys.active() ? "  (q stops)" : ""));
        wait_for_input(PhoneGetMessageFd(session.window()), keys.active() ? 0 : -1, stop_signal_fd(), refresh_ms);
        PhoneMessage message;
        while (PhoneGetMessage(session.window(), &message, 0) == 1)
            ended_by_itself |= message.message == WM_PHONE_END;
        const bool time_up = options.seconds && elapsed_ms() >= static_cast<long long>(*options.seconds * 1000);
        if (ended_by_itself || time_up || keys.read() == key::quit || stop_signal_received())
            break;
    }
    const long long recorded_ms = elapsed_ms();
    if (!ended_by_itself)
        PhoneStopRecord(recorder); // returns once the file is finished

    const std::string summary = "Recorded " + options.file + ": " + format_time(recorded_ms) + ", " +
                                size_text(file_bytes(options.file));
    if (live) {
        show_live_line(summary);
        end_live_line();
    } else {
        std::printf("%s\n", summary.c_str());
    }
    if (ended_by_itself)
        return report_failure("record: the recording ended by itself (the file could not be written)");
    return exit_ok;
}

int run_record(const common_options &options, const record_options &record)
{
    return with_module(options, "record", [&](module_session &session) {
        return record_in_session(session, record);
    });
}
