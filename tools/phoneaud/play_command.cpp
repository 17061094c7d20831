// phoneaud play: plays a file through the handset, with keys on a terminal.
#include "commands.h"
#include "terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr long long seek_step_ms = 5000;
constexpr int refresh_ms = 100;
constexpr int bar_width = 30;

struct playback {
    PhonePlayer player;
    long long duration_ms = 0;
    bool paused = false;
};

long long position_of(const playback &p)
{
    int64_t position = 0;
    GetCurPos(p.player, &position);
    return position;
}

std::string live_line(const playback &p, const std::string &file)
{
    const long long position = position_of(p);
    const double fraction = p.duration_ms > 0 ? static_cast<double>(position) / static_cast<double>(p.duration_ms) : 0;
    return std::string(p.paused ? "paused " : "playing") + "  " + format_time(position) + " / " +
           format_time(p.duration_ms) + "  " + progress_bar(fraction, bar_width) + "  " + file;
}

// The player seeks only once its output is open, shortly after the start: ask again until the
// position has moved there (it lands on the whole second at or below the target).
void seek_at_start(const playback &p, long long target_ms)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < give_up) {
        if (SetCurPos(p.player, target_ms) != PHONE_OK)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (position_of(p) >= target_ms / 1000 * 1000)
            return;
    }
}

} // namespace

int play_in_session(module_session &session, const play_options &options)
{
    int32_t error = 0;
    const std::u16string name = library_name(options.file);
    playback p{PhoneOpenSoundFile(name.c_str(), 0, &error, session.window())};
    if (!p.player)
        return report_failure("play: cannot open '" + options.file + "'", error);
    int64_t duration = 0;
    if (GetDuration(p.player, &duration) == PHONE_OK)
        p.duration_ms = duration;
    if (options.start_ms > 0 && p.duration_ms > 0 && options.start_ms > p.duration_ms) {
        PhoneStopPlay(p.player);
        return report_failure("play: --start lies beyond the end of '" + options.file + "'", PHONE_ERROR_NO_DURATION);
    }

    raw_keys keys;
    const bool live = stdout_is_terminal();
    if (!live)
        std::printf("Playing %s (%s)\n", options.file.c_str(), format_time(p.duration_ms).c_str());

    PhonePlaySoundFile(p.player);
    if (options.start_ms > 0)
        seek_at_start(p, options.start_ms);

    bool ended = false;
    bool stopped = false;
    while (!ended && !stopped) {
        if (live)
            show_live_line(live_line(p, options.file));
        wait_for_input(PhoneGetMessageFd(session.window()), keys.active() ? 0 : -1, stop_signal_fd(), refresh_ms);
        PhoneMessage message;
        while (PhoneGetMessage(session.window(), &message, 0) == 1)
            ended |= message.message == WM_PHONE_END;
        if (ended)
            break;
        switch (keys.read()) {
        case key::space:
            p.paused = !p.paused;
            p.paused ? PausePlay(p.player) : ResumePlay(p.player);
            break;
        case key::left:
            SetCurPos(p.player, std::max(0LL, position_of(p) - seek_step_ms));
            break;
        case key::right:
            SetCurPos(p.player, std::min(p.duration_ms, position_of(p) + seek_step_ms));
            break;
        case key::quit:
            stopped = true;
            break;
        default:
            break;
        }
        stopped |= stop_signal_received();
    }
    if (stopped)
        PhoneStopPlay(p.player);

    if (live) {
        show_live_line(std::string(ended ? "finished" : "stopped ") + "  " + options.file);
        end_live_line();
    } else {
        std::printf("%s %s\n", ended ? "Finished" : "Stopped", options.file.c_str());
    }
    return exit_ok;
}

int run_play(const common_options &options, const play_options &play)
{
    return with_module(options, "play", [&](module_session &session) {
        return play_in_session(session, play);
    });
}
