// phoneaud play: plays a file through the handset, with keys on a terminal.
#include "commands.h"
#include "input_check.h"
#include "library_log.h"
#include "stop_signals.h"
#include "terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr long long seek_step_ms = 5000;
constexpr int refresh_ms = 100;
constexpr int seek_retry_ms = 5;
constexpr int bar_width = 30;
// A seek the player has not carried out within this time is taken as ignored.
constexpr auto seek_patience = std::chrono::seconds(2);

struct playback {
    PhonePlayer player = nullptr;
    long long duration_ms = 0;
    bool stream = false; // standard input: no duration, no seeking
    bool paused = false;
    // A seek asked for and not yet seen in the position: the position shown, and the base of the
    // next seek, so that seeks made in quick succession add up. While paused it waits for the
    // resume, as the player seeks only while it plays. It is given up once it has been asked for
    // longer than the patience allows (since the key, or the resume).
    std::optional<long long> seek_target;
    clock_type::time_point seek_sent{};
    // The position at the last look while paused: once it stands still the pause is taken.
    long long paused_at = -1;
};

long long player_position(const playback &p)
{
    int64_t position = 0;
    GetCurPos(p.player, &position);
    return position;
}

// The position the user sees: a pending seek's target until the player has moved there.
long long shown_position(playback &p)
{
    const long long position = player_position(p);
    if (p.seek_target && !p.paused) {
        // The player continues from the whole second at or below the target.
        const bool arrived = position >= *p.seek_target / 1000 * 1000 && position < *p.seek_target + 1000;
        if (arrived || clock_type::now() - p.seek_sent > seek_patience)
            p.seek_target.reset();
    }
    return p.seek_target ? *p.seek_target : position;
}

void send_seek(const playback &p)
{
    if (p.seek_target && !p.paused)
        SetCurPos(p.player, *p.seek_target);
}

// The player takes a pause or a seek only once its output is open, shortly after the start: what
// the user asked for before then is asked again at every refresh until the player has done it.
void keep_player_in_step(playback &p)
{
    if (p.paused) {
        PausePlay(p.player);
        return;
    }
    shown_position(p); // forgets a seek the player has carried out
    send_seek(p);
}

void seek_by(playback &p, long long step_ms)
{
    if (p.stream)
        return;
    const long long from = shown_position(p);
    p.seek_target = std::clamp(from + step_ms, 0LL, std::max(0LL, p.duration_ms));
    p.seek_sent = clock_type::now();
    send_seek(p);
}

std::string live_line(playback &p, const std::string &file)
{
    const long long position = shown_position(p);
    const double fraction = p.duration_ms > 0 ? static_cast<double>(position) / static_cast<double>(p.duration_ms) : 0;
    return std::string(p.paused ? "paused " : "playing") + "  " + format_time(position) + " / " +
           (p.stream ? std::string("stream") : format_time(p.duration_ms)) + "  " + progress_bar(fraction, bar_width) +
           "  " + file;
}

// How long the loop may sleep: a pending seek is asked again soon, as the output opens a few
// milliseconds after the start; the live line moves with the position while the sound plays; a
// pause that the player has taken (its position stands still) needs nothing until a key, a
// message or a signal.
int sleep_ms(playback &p, bool live)
{
    if (p.seek_target && !p.paused)
        return seek_retry_ms;
    if (!p.paused)
        return live ? refresh_ms : p.seek_target ? refresh_ms : -1;
    const long long position = player_position(p);
    const bool taken = position > 0 && p.paused_at == position;
    p.paused_at = position;
    return taken ? -1 : refresh_ms;
}

enum class play_end { finished, failed, stopped, signalled };

// Runs the playback until its end, q or a stop signal.
play_end run_playback(playback &p, PhoneWindow window, const std::string &file, bool live)
{
    const stop_signals_to_loop signals_here;
    raw_keys keys;
    for (;;) {
        keep_player_in_step(p);
        if (live && live_line_wanted())
            show_live_line(live_line(p, file));
        wait_for_input(PhoneGetMessageFd(window), keys.active() ? 0 : -1, loop_wake_fd(), sleep_ms(p, live));
        PhoneMessage message;
        while (PhoneGetMessage(window, &message, 0) == 1)
            if (message.message == WM_PHONE_END)
                return message.wParam == PHONE_END_COMPLETE ? play_end::finished : play_end::failed;
        if (stop_signal_received())
            return play_end::signalled;
        switch (keys.read()) {
        case key::space:
            p.paused = !p.paused;
            p.paused_at = -1;
            p.paused ? PausePlay(p.player) : ResumePlay(p.player);
            // A seek made while paused is carried out now, and given its time from now.
            p.seek_sent = clock_type::now();
            send_seek(p);
            break;
        case key::left:
            seek_by(p, -seek_step_ms);
            break;
        case key::right:
            seek_by(p, seek_step_ms);
            break;
        case key::quit:
            return play_end::stopped;
        default:
            break;
        }
    }
}

// Opens the playback of the file, or of standard input as a stream; reports a failure and gives
// its exit code.
std::optional<int> open_playback(playback &p, const play_options &options, PhoneWindow window)
{
    int32_t error = 0;
    if (p.stream) {
        p.player = PhoneOpenSoundStream(STDIN_FILENO, 0, &error, window);
        if (p.player)
            return std::nullopt;
        // "cannot read the stream on descriptor 0: WHY": the why is what the user needs.
        const std::string said = PhoneGetLastError();
        const size_t colon = said.find(": ");
        return report_failure("play: cannot play " + options.shown_name() +
                                  (colon == std::string::npos ? "" : ": " + said.substr(colon + 2)),
                              error);
    }
    const std::u16string name = library_name(options.path);
    p.player = PhoneOpenSoundFile(name.c_str(), 0, &error, window);
    if (!p.player) {
        const std::string reason = error == PHONE_ERROR_FAILED ? unreadable_reason(options.path) : "";
        return report_failure("play: cannot open '" + options.shown_name() + "'" + (reason.empty() ? "" : ": " + reason),
                              error);
    }
    int64_t duration = 0;
    if (GetDuration(p.player, &duration) == PHONE_OK)
        p.duration_ms = duration;
    if (options.start_ms > 0 && p.duration_ms > 0 && options.start_ms > p.duration_ms) {
        PhoneStopPlay(p.player);
        return report_failure("play: --start lies beyond the end of '" + options.shown_name() + "'",
                              PHONE_ERROR_NO_DURATION);
    }
    return std::nullopt;
}

} // namespace

int play_in_session(module_session &session, const play_options &options)
{
    (void)session; // the playback's end comes to a window of its own
    own_window window;
    playback p;
    p.stream = options.file == "-";
    const long long log_mark = library_log_mark();
    if (const std::optional<int> failed = open_playback(p, options, window.get()))
        return *failed;

    const bool live = !quiet() && live_line_wanted();
    if (!live && !quiet())
        std::fprintf(stderr, "Playing %s (%s)\n", options.shown_name().c_str(),
                     p.stream ? "a stream: no duration, no seeking" : format_time(p.duration_ms).c_str());

    PhonePlaySoundFile(p.player);
    if (options.start_ms > 0) { // carried out by the loop once the output is open
        p.seek_target = options.start_ms;
        p.seek_sent = clock_type::now();
    }

    const play_end end = run_playback(p, window.get(), options.shown_name(), live);
    if (end == play_end::stopped || end == play_end::signalled)
        PhoneStopPlay(p.player);

    const char *said = end == play_end::finished ? "Finished" : end == play_end::failed ? "Failed" : "Stopped";
    if (live) {
        const char *live_said = end == play_end::finished ? "finished" : end == play_end::failed ? "failed  " : "stopped ";
        show_live_line(std::string(live_said) + "  " + options.shown_name());
        end_live_line();
    } else if (!quiet()) {
        std::fprintf(stderr, "%s %s\n", said, options.shown_name().c_str());
    }
    switch (end) {
    case play_end::failed: {
        const std::string cause = failure_cause(log_mark);
        return report_failure(with_cause("play: no sound reached the device",
                                         cause.empty() ? "its output could not be opened or written" : cause));
    }
    case play_end::signalled:
        return stop_signal_exit_code();
    default:
        return exit_ok;
    }
}

int run_play(const common_options &options, const play_options &play)
{
    if (options.json)
        return refuse_json("play");
    take_over_stop_signals();
    if (play.file == "-" && play.start_ms > 0) {
        std::fputs("phoneaud: play: --start needs a file: standard input is a stream, which cannot seek\n", stderr);
        return exit_usage;
    }
    return with_module(options, "play", [&](module_session &session) {
        // A file that cannot be played is said first: no device would play it either.
        if (play.file != "-")
            if (const std::string why = unopenable_reason(play.path); !why.empty())
                return report_failure("play: cannot open '" + play.shown_name() + "': " + why, PHONE_ERROR_FAILED);
        if (!check_handset(false, options, "play"))
            return exit_failed;
        // The library's open waits for a stream's first sound only so long; a producer may take
        // longer to begin (a stop signal ends this wait at once).
        if (play.file == "-")
            wait_for_input(STDIN_FILENO, -1, -1, -1);
        return play_in_session(session, play);
    });
}
