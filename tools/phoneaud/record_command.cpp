// phoneaud record: records the handset's microphone into a file whose format follows its name.
#include "commands.h"
#include "input_check.h"
#include "input_watch.h"
#include "library_log.h"
#include "record_format.h"
#include "record_stream.h"
#include "stop_signals.h"
#include "terminal.h"

#include "wav/wav_format.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int refresh_ms = 200;
constexpr int meter_width = 20;
// Below this peak (about -60 dBFS) the input counts as silent; after this much silent sound it is
// said. Sound, not time: the input device may run at any speed.
constexpr int silence_peak = 33;
constexpr long long silence_notice_after_ms = 3000;
// How long the end of a recording that a stop signal ended waits for a reader that takes nothing.
constexpr int final_patience_ms = 2000;

struct file_identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

file_identity identity_of(const std::string &path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool same_file_unchanged(const file_identity &a, const file_identity &b)
{
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

// A recording that failed at its start may leave an empty or header-only file; what it made or
// rewrote is removed, a file it never touched stays.
void remove_failed_file(const std::string &path, const file_identity &before)
{
    const file_identity after = identity_of(path);
    if (after.exists && !same_file_unchanged(before, after))
        unlink(path.c_str());
}

std::string size_text(long long bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1000.0);
    return text;
}

// A level meter of the peak on a decibel scale from -60 dBFS to 0, like arecord's.
std::string level_meter(int peak)
{
    const double db = peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -100.0;
    std::string meter = progress_bar((db + 60.0) / 60.0, meter_width);
    char value[16];
    std::snprintf(value, sizeof value, peak > 0 ? " %3.0f dB" : " -inf dB", db);
    return meter + value;
}

struct recording_status {
    long long recorded_ms = 0;
    int peak = 0;
};

recording_status status_of(PhoneRecorder recorder, const recording_status &last)
{
    int64_t recorded_ms = 0;
    int32_t peak = 0;
    if (PhoneGetRecordStatus(recorder, &recorded_ms, &peak) != PHONE_OK)
        return last; // the recording has ended: its last figures stand
    return {recorded_ms, peak};
}

enum class record_end { limit, stopped, signalled, failed, input_lost, output_closed, output_failed };

// The exit code of a run whose standard output was closed by its reader, as a shell gives it for
// a program that SIGPIPE ended: the recording was finished first.
constexpr int exit_output_closed = 128 + SIGPIPE;

// Why a recording could not start: the file, else the library's reason.
std::string start_failure_cause(const record_options &options, long long log_mark)
{
    if (options.file != "-")
        if (const std::string why = unwritable_reason(options.path); !why.empty())
            return why;
    const std::string cause = failure_cause(log_mark);
    return cause.empty() ? "the file, its encoder or the input device could not be had" : cause;
}

// The header arecord writes to a pipe: the sizes of the length asked for, or the largest sizes a
// header states when the length is open.
std::vector<uint8_t> streaming_wav_header(const record_options &options)
{
    const wav_format format{wav_sample::s16, static_cast<unsigned>(options.channels), static_cast<unsigned>(options.rate)};
    uint64_t data_bytes = wav_max_data_bytes(format);
    if (options.seconds) {
        // Frames as the library counts them for its limit.
        const auto ms = static_cast<uint64_t>(std::llround(*options.seconds * 1000));
        const uint64_t frames = ms / 1000 * format.rate + ms % 1000 * format.rate / 1000;
        data_bytes = std::min(data_bytes, frames * wav_frame_bytes(format));
    }
    uint8_t header[wav_header_capacity];
    const size_t size = wav_header_write(format, data_bytes, header);
    return {header, header + size};
}

} // namespace

int record_in_session(module_session &session, const record_options &options, record_stream *stream)
{
    session.drain_messages();
    // From before the start: a signal then ends the recording properly, never the run under it.
    const stop_signals_to_loop signals_here;
    const file_identity before = identity_of(options.path);
    PhoneSetRecordLimit(options.seconds ? static_cast<int64_t>(std::llround(*options.seconds * 1000)) : 0);
    int32_t error = 0;
    const std::u16string name = library_name(options.path);
    const long long log_mark = library_log_mark();
    const PhoneRecorder recorder = PhoneRecordFile(name.c_str(), options.rate, options.channels, 0, &error);
    if (!recorder) {
        remove_failed_file(options.path, before);
        return report_failure("record: cannot record into '" + options.shown_name() +
                                  "': " + start_failure_cause(options, log_mark),
                              error);
    }
    if (stream && !stream->take_file()) {
        PhoneStopRecord(recorder);
        session.drain_messages();
        return report_failure("record: cannot read back the recording for standard output");
    }

    // Status, like the data's absence, never mixes with the data: it goes to standard error.
    std::FILE *status_out = stderr;
    const bool live = !quiet() && live_line_wanted();
    raw_keys keys;
    if (!live && !quiet())
        std::fprintf(status_out, "Recording %s (%d Hz, %d channel%s)\n", options.shown_name().c_str(), options.rate,
                     options.channels, options.channels == 1 ? "" : "s");

    recording_status status;
    long long loud_at_ms = 0;
    bool silence_said = false;
    const auto silent_now = [&] {
        if (status.peak >= silence_peak)
            loud_at_ms = status.recorded_ms;
        return status.recorded_ms - loud_at_ms >= silence_notice_after_ms;
    };
    const auto say_silence = [&] {
        if (!silence_said && !quiet())
            report_notice("record: the input is silent: is the microphone muted or its volume at 0?");
        silence_said = true;
    };
    record_end end = record_end::stopped;
    // Copies what the file gained to standard output, and gives the copy's state; an output that
    // can take no more ends the recording.
    const auto pass_on = [&](int patience_ms = -1) {
        const record_stream::state copied =
            stream ? stream->copy_new_bytes(patience_ms) : record_stream::state::running;
        if (copied == record_stream::state::output_closed)
            end = record_end::output_closed;
        if (copied == record_stream::state::failed)
            end = record_end::output_failed;
        return copied;
    };
    const auto output_done = [&] { return end == record_end::output_closed || end == record_end::output_failed; };
    input_watch input(input_watch::clock::now());
    for (;;) {
        pass_on(); // a copy that gave up its turn goes on at the next; the loop looks at what woke it
        if (output_done())
            break;
        status = status_of(recorder, status);
        input.note(status.recorded_ms, input_watch::clock::now());
        if (input.lost(input_watch::clock::now())) {
            end = record_end::input_lost;
            break;
        }
        const bool silent = silent_now();
        if (live) {
            show_live_line("recording  " + format_time(status.recorded_ms) + "  " + level_meter(status.peak) +
                           (silent ? "  (silent)" : "") + "  " + options.shown_name() +
                           (keys.active() ? "  (q stops)" : ""));
        } else if (silent) {
            say_silence();
        }
        wait_for_input(PhoneGetMessageFd(session.window()), keys.active() ? 0 : -1, loop_wake_fd(), refresh_ms);
        PhoneMessage message;
        bool ended = false;
        while (PhoneGetMessage(session.window(), &message, 0) == 1)
            if (message.message == WM_PHONE_END) {
                ended = true;
                end = message.wParam == PHONE_END_COMPLETE ? record_end::limit : record_end::failed;
            }
        if (ended)
            break;
        if (stop_signal_received()) {
            end = record_end::signalled;
            break;
        }
        if (keys.read() == key::quit)
            break;
    }
    if (end != record_end::limit && end != record_end::failed) {
        PhoneStopRecord(recorder); // returns once the file is finished
        session.drain_messages();  // the end it posted belongs to this recording
    }
    // The last blocks and the trailer, for as long as the reader takes them: a stop signal while
    // it takes nothing gives them up, and so does a reader that takes nothing for a while once a
    // stop signal has ended the recording.
    if (!output_done())
        while (pass_on(end == record_end::signalled ? final_patience_ms : -1) == record_stream::state::waiting)
            if (end == record_end::signalled || stop_signal_received()) {
                end = record_end::signalled;
                break;
            }
    status = status_of(recorder, status);
    if (silent_now() && !live)
        say_silence(); // a recording faster than the refresh has its figures only now

    struct stat info {};
    const long long bytes = stream ? stream->bytes_written()
                            : stat(options.path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size)
                                                                     : 0;
    const std::string summary = "Recorded " + options.shown_name() + ": " + format_time(status.recorded_ms) +
                                " of sound, " + size_text(bytes);
    if (live) {
        show_live_line(summary);
        end_live_line();
    } else if (!quiet()) {
        std::fprintf(status_out, "%s\n", summary.c_str());
    }
    switch (end) {
    case record_end::failed: {
        if (status.recorded_ms == 0 && !stream)
            remove_failed_file(options.path, before);
        const std::string cause = failure_cause(log_mark);
        if (status.recorded_ms == 0)
            return report_failure(with_cause("record: nothing was recorded",
                                             cause.empty() ? "the input stream did not start, or the file could "
                                                             "not take its first sound"
                                                           : cause));
        return report_failure(with_cause("record: the recording ended by itself",
                                         cause.empty() ? "the file could not take more" : cause));
    }
    case record_end::input_lost: {
        const std::string cause = failure_cause(log_mark);
        return report_failure(with_cause("record: the recording ended by itself: its input stopped delivering sound",
                                         cause.empty() ? "its sound system or device went away" : cause));
    }
    case record_end::output_failed:
        return report_failure("record: cannot write the recording: " + stream->failure());
    case record_end::output_closed:
        return exit_output_closed;
    case record_end::signalled:
        return stop_signal_exit_code();
    default:
        return exit_ok;
    }
}

int run_record(const common_options &options, const record_options &record)
{
    if (options.json)
        return refuse_json("record");
    std::string why;
    if (record.file == "-" && !record_stream::streamable(record.type, why)) {
        report_notice("record: -t " + record.type + ": " + why);
        return exit_usage;
    }
    if (record.file != "-") {
        // A file that cannot be written is said first, in the system's words: no device would
        // fill it either.
        if (const std::string why = unwritable_reason(record.path); !why.empty())
            return report_failure("record: cannot record into '" + record.shown_name() + "': " + why, PHONE_ERROR_FAILED);
        if (const int code = check_record_format(record); code != exit_ok)
            return code;
    }
    take_over_stop_signals();
    return with_module(options, "record", [&](module_session &session) {
        if (!check_handset(true, options, "record"))
            return exit_failed;
        if (record.file != "-")
            return record_in_session(session, record);
        // A reader that goes away is seen as EPIPE by the copy, which then finishes the recording;
        // the library's own writes go to files.
        std::signal(SIGPIPE, SIG_IGN);
        const std::string type = record.type.empty() ? "wav" : record.type;
        record_stream output(type, type == "wav" ? streaming_wav_header(record) : std::vector<uint8_t>(), loop_wake_fd());
        if (output.path().empty())
            return report_failure("record: cannot make a private folder for the stream to standard output");
        record_options to_output = record;
        to_output.path = output.path();
        return record_in_session(session, to_output, &output);
    });
}
