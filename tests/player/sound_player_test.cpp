// The sound player on its own, on the virtual handset: the events it raises and in which order,
// its stop results, what it ignores before its output is open or while paused, the end that
// waits for the device to play what the stream holds, and a failing output.
#include "engine/sound_player.h"
#include "media/media_fixtures.h"
#include "player/sound_files.h"
#include "support/wait.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

struct raised_event {
    int event;
    int stop_requested;
    clock_type::time_point at;
    int position_ms; // the player's position as the event was raised
};

// What the handler saw. The handler is a plain function, so the log is the test's one global.
class event_log {
public:
    void add(int event, int stop_requested, int position_ms)
    {
        std::lock_guard guard(lock_);
        events_.push_back({event, stop_requested, clock_type::now(), position_ms});
        changed_.notify_all();
    }
    bool wait_for(int event, std::chrono::milliseconds timeout = generous_wait)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, timeout, [&] { return count_locked(event) > 0; });
    }
    int count(int event)
    {
        std::lock_guard guard(lock_);
        return count_locked(event);
    }
    void clear()
    {
        std::lock_guard guard(lock_);
        events_.clear();
    }
    std::vector<raised_event> events()
    {
        std::lock_guard guard(lock_);
        return events_;
    }
    std::vector<int> codes()
    {
        std::vector<int> codes;
        for (const raised_event &e : events())
            codes.push_back(e.event);
        return codes;
    }

private:
    int count_locked(int event) const
    {
        int n = 0;
        for (const raised_event &e : events_)
            n += e.event == event;
        return n;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<raised_event> events_;
};

event_log *log_in_use = nullptr;

int log_event(sound_player *player, int event, int stop_requested)
{
    log_in_use->add(event, stop_requested, sound_player_position_ms(player));
    return 0;
}

// Looked at only while the player is current, as the exports look: -1 once it is not.
int locked_field(sound_player *player, int sound_player::*field)
{
    const std::shared_ptr<sound_player> held = sound_player_find(player);
    if (!held)
        return -1;
    zv_lock_guard guard(player->lock);
    return player->*field;
}

int position_of(sound_player *player)
{
    const std::shared_ptr<sound_player> held = sound_player_find(player);
    return held ? sound_player_position_ms(held.get()) : -1;
}

struct SoundPlayer : testing::Test {
    void SetUp() override { log_in_use = &log; }
    void TearDown() override { log_in_use = nullptr; }

    std::string source(const wav_file &wav, const char *name = "source.wav")
    {
        const std::string path = files.file(name);
        write_wav(path, wav);
        return path;
    }

    // A player open on `path`, current, with the log as its handler; the test holds it until it
    // ends.
    sound_player *open_player(const std::string &path)
    {
        const std::shared_ptr<sound_player> player = sound_player_create();
        EXPECT_NE(player, nullptr);
        held_players.push_back(player);
        EXPECT_EQ(sound_player_open(player.get(), path.c_str()), 1);
        sound_player_set_handler(player.get(), log_event);
        return player.get();
    }

    // Waits for the end of a started player; the player is freed once it has ended.
    void expect_end(int stop_requested)
    {
        ASSERT_TRUE(log.wait_for(PLAYER_EVENT_END));
        const std::vector<raised_event> events = log.events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().event, PLAYER_EVENT_END);
        EXPECT_EQ(events.back().stop_requested, stop_requested);
        EXPECT_EQ(log.count(PLAYER_EVENT_END), 1);
        EXPECT_EQ(Pa_GetDeviceCount(), paNotInitialized) << "the engine is stopped";
    }

    virtual_system sound;
    temp_dir files;
    event_log log;
    std::vector<std::shared_ptr<sound_player>> held_players;
};

TEST_F(SoundPlayer, PlaysAFileToItsEndReportingProgressThenTheEnd)
{
    const wav_file wav = noise_wav(1.0, 44100, 2);
    sound_player *player = open_player(source(wav));
    EXPECT_EQ(sound_player_duration_ms(player), 1000) << "known before the output opens";
    sound_player_start(player);
    expect_end(0);

    const std::vector<int> codes = log.codes();
    EXPECT_EQ(codes.front(), PLAYER_EVENT_PROGRESS);
    for (size_t i = 0; i + 1 < codes.size(); ++i)
        EXPECT_EQ(codes[i], PLAYER_EVENT_PROGRESS) << "event " << i;
    EXPECT_EQ(read_wav(sound.kept_wav_path(1)).data, wav.data);
    EXPECT_TRUE(eventually([&] { return !sound_player_is_current(player); })) << "the thread released its player";
    EXPECT_TRUE(eventually([&] { return player->ended.load(); })) << "and said so last";
    EXPECT_EQ(sound_player_find_serial(player->serial), nullptr) << "its handle is refused";
}

TEST_F(SoundPlayer, OpenedAndNeverStartedStopsWithMinusOneAndRaisesNothing)
{
    sound_player *player = open_player(source(noise_wav(1.0, 8000, 1)));
    // Before the output is open: pause and seek are ignored, the position is unknown.
    sound_player_pause(player);
    sound_player_seek_ms(player, 500);
    EXPECT_EQ(locked_field(player, &sound_player::seek_pending), 0);
    EXPECT_EQ(locked_field(player, &sound_player::state), PLAYER_READY);
    EXPECT_EQ(sound_player_position_ms(player), -1);

    EXPECT_EQ(sound_player_stop(player), -1);
    EXPECT_TRUE(sound_player_is_current(player));
    sound_player_release(player);
    EXPECT_FALSE(sound_player_is_current(player));
    EXPECT_TRUE(log.events().empty());
    EXPECT_EQ(sound_player_stop(player), -2) << "no current player";
}

TEST_F(SoundPlayer, PauseHoldsThePlaybackAndSeeksWhilePausedAreIgnored)
{
    sound.set_speed(10);
    const wav_file wav = noise_wav(6.0, 44100, 2);
    sound_player *player = open_player(source(wav));
    sound_player_start(player);
    ASSERT_TRUE(eventually([&] { return position_of(player) >= 1000; }));

    sound_player_pause(player);
    sound_player_pause(player);
    EXPECT_EQ(log.count(PLAYER_EVENT_PAUSED), 2) << "each pause raises the event";
    EXPECT_EQ(locked_field(player, &sound_player::state), PLAYER_PAUSED);
    sound_player_seek_ms(player, 5400);
    EXPECT_EQ(locked_field(player, &sound_player::seek_pending), 0) << "a seek while paused is ignored";

    sound_player_start(player);
    EXPECT_EQ(locked_field(player, &sound_player::state), PLAYER_PLAYING);
    expect_end(0);
    EXPECT_EQ(log.count(PLAYER_EVENT_SEEK), 0);
    EXPECT_EQ(read_wav(sound.kept_wav_path(1)).data, wav.data) << "resumed where it paused";
}

TEST_F(SoundPlayer, StopEndsThePlaybackWithStopRequested)
{
    struct stop_case {
        const char *name;
        bool paused;
    };
    for (const stop_case c : {stop_case{"playing", false}, stop_case{"paused", true}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        sound.set_speed(4);
        sound_player *player = open_player(source(noise_wav(10.0, 8000, 2)));
        sound_player_start(player);
        ASSERT_TRUE(eventually([&] { return position_of(player) >= 500; }));
        if (c.paused)
            sound_player_pause(player);
        const auto asked = clock_type::now();
        EXPECT_EQ(sound_player_stop(player), 1);
        // A paused thread is woken at once instead of at its next 5 s look.
        EXPECT_LT(clock_type::now() - asked, 4s);
        expect_end(1);
        EXPECT_EQ(log.count(PLAYER_EVENT_FAILED), 0);
    }
}

TEST_F(SoundPlayer, SeekMovesTheReaderAndThePositionToTheTarget)
{
    sound.set_speed(10);
    const wav_file wav = noise_wav(10.0, 44100, 2);
    sound_player *player = open_player(source(wav));
    sound_player_start(player);
    ASSERT_TRUE(eventually([&] { return position_of(player) >= 500; }));
    sound_player_seek_ms(player, 5000);
    ASSERT_TRUE(log.wait_for(PLAYER_EVENT_SEEK));
    ASSERT_TRUE(eventually([&] { return position_of(player) >= 5000; }, 5s));
    expect_end(0);

    // Everything before the seek, then the file from its 5-second mark on.
    const std::vector<uint8_t> kept = read_wav(sound.kept_wav_path(1)).data;
    const std::vector<uint8_t> tail = data_from(wav, 5.0);
    ASSERT_GT(kept.size(), tail.size());
    const size_t before = kept.size() - tail.size();
    EXPECT_LT(before, wav.data.size() / 2);
    EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(before), wav.data.begin()));
    EXPECT_TRUE(std::equal(kept.begin() + static_cast<std::ptrdiff_t>(before), kept.end(), tail.begin()));
}

// In every format a seek goes on from the whole second at or below the target, and the position
// says so from the seek on. The seek is to the millisecond, so no rounding of a fraction of the
// duration loses a second (0.7 of 10 s, 5000 ms of 10.032 s).
TEST_F(SoundPlayer, SeekGoesOnFromTheWholeSecondBelowTheTargetInEveryFormat)
{
    struct seek_case {
        const char *name;
        double seconds;
        int sample_rate;
        int64_t target_ms;
        int landing_ms;
        double tolerance; // from the reader's decoding of the whole file (0: bit for bit)
    };
    const seek_case cases[] = {
        {"a.wav", 10.0, 44100, 7000, 7000, 0},  {"a.wav", 10.0, 44100, 7500, 7000, 0},
        {"a.mp3", 10.032, 44100, 5000, 5000, 0.002}, {"a.ogg", 8.0, 44100, 5000, 5000, 0.002},
        {"a.opus", 6.0, 48000, 2500, 2000, 0.002},
    };
    sound.set_speed(20);
    for (const seek_case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " to " + std::to_string(c.target_ms));
        log.clear();
        std::filesystem::remove(sound.kept_wav_path(1));
        const std::string path = files.file(c.name);
        write_encoded_noise(path, c.seconds, c.sample_rate, 2);
        const decoded_file decoded = decode_file(path);
        ASSERT_EQ(decoded.open_result, 1);
        const std::vector<double> whole = pcm_as_fractions(decoded.pcm, decoded.sample_format);
        sound_player *player = open_player(path);
        sound_player_start(player);
        ASSERT_TRUE(eventually([&] { return position_of(player) >= 500; }));
        sound_player_seek_ms(player, c.target_ms);
        expect_end(0);

        // The position from the seek on: where the playback goes on, not the target.
        const std::vector<raised_event> events = log.events();
        const auto seek = std::find_if(events.begin(), events.end(),
                                       [](const raised_event &e) { return e.event == PLAYER_EVENT_SEEK; });
        ASSERT_NE(seek, events.end());
        ASSERT_NE(seek + 1, events.end());
        EXPECT_EQ((seek + 1)->position_ms, c.landing_ms);

        // What the device played last is the file from the landing on.
        // The device keeps what it played in the file's own sample format.
        const std::vector<double> kept =
            pcm_as_fractions(read_wav(sound.kept_wav_path(1)).data, decoded.sample_format);
        const size_t from = static_cast<size_t>(c.landing_ms / 1000) * c.sample_rate * 2;
        ASSERT_GT(whole.size(), from);
        const size_t tail = whole.size() - from;
        ASSERT_GT(kept.size(), tail);
        const size_t before = kept.size() - tail;
        double largest = 0;
        for (size_t i = 0; i < std::min<size_t>(tail, c.sample_rate); ++i)
            largest = std::max(largest, std::fabs(kept[before + i] - whole[from + i]));
        EXPECT_LE(largest, c.tolerance);
    }
}

TEST_F(SoundPlayer, EndsOnlyOnceTheDeviceHasPlayedTheLastSample)
{
    // On a paced device the last writes return while the stream still holds up to a buffer
    // (0.2 s) of sound; the end comes once that has played, so never before the file's length
    // at the device's speed. The files' durations match what they decode to: nothing else
    // makes the player wait.
    struct tail_case {
        double seconds;
        int sample_rate;
        int channels;
        int bits;
        double speed;
    };
    for (const tail_case c : {tail_case{1.0, 8000, 1, 16, 2}, tail_case{1.0, 44100, 2, 16, 4},
                              tail_case{1.3, 8000, 1, 8, 2}}) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.sample_rate << " Hz x" << c.channels << ", "
                                        << c.bits << " bits, speed " << c.speed);
        log.clear();
        sound.set_speed(c.speed);
        const wav_file wav = noise_wav(c.seconds, c.sample_rate, c.channels, c.bits);
        sound_player *player = open_player(source(wav));
        const clock_type::time_point started = clock_type::now();
        sound_player_start(player);
        expect_end(0);
        const std::vector<raised_event> events = log.events();
        ASSERT_FALSE(events.empty());
        EXPECT_GE(events.back().at - started, std::chrono::duration<double>(c.seconds / c.speed));
        EXPECT_EQ(read_wav(sound.kept_wav_path(1)).data, wav.data);
    }
}

TEST_F(SoundPlayer, AFileWithoutOnePacketEndsWithoutOpeningTheOutput)
{
    wav_file empty; // a header and an empty data chunk
    empty.channels = 1;
    empty.sample_rate = 8000;
    empty.bits_per_sample = 16;
    sound_player *player = open_player(source(empty));
    sound_player_start(player);
    expect_end(0);
    EXPECT_EQ(log.codes(), (std::vector<int>{PLAYER_EVENT_PROGRESS, PLAYER_EVENT_END}));
    EXPECT_FALSE(std::filesystem::exists(sound.kept_wav_path(1))) << "no output stream was opened";
}

TEST_F(SoundPlayer, AnOutputThatCannotOpenFailsThenEnds)
{
    // Without any playback device there is no default output.
    sound.set_caps_fails(sound_direction::output, 0, true);
    sound.set_caps_fails(sound_direction::output, 1, true);
    sound_player *player = open_player(source(noise_wav(1.0, 8000, 1)));
    sound_player_start(player);
    expect_end(0);
    EXPECT_EQ(log.codes(), (std::vector<int>{PLAYER_EVENT_PROGRESS, PLAYER_EVENT_FAILED, PLAYER_EVENT_END}));
    for (const raised_event &e : log.events())
        EXPECT_EQ(e.stop_requested, 0);
}

TEST_F(SoundPlayer, ANewPlayerTakesOverAndTheOldOneIsRefused)
{
    const std::string path = source(noise_wav(1.0, 8000, 1));
    sound_player *old_player = open_player(path);
    sound_player *new_player = open_player(path);
    EXPECT_TRUE(sound_player_is_current(new_player));
    EXPECT_EQ(sound_player_find(old_player), nullptr);
    EXPECT_EQ(sound_player_find_serial(old_player->serial), nullptr) << "the old handle is refused";
    EXPECT_EQ(sound_player_find_serial(new_player->serial).get(), new_player);
    EXPECT_EQ(sound_player_stop(old_player), -2);
    sound_player_release(old_player);
    EXPECT_TRUE(sound_player_is_current(new_player)) << "the old player's release leaves the new one alone";

    EXPECT_EQ(sound_player_stop(new_player), -1);
    sound_player_release(new_player);
    EXPECT_EQ(sound_player_find_current(), nullptr);
    EXPECT_TRUE(log.events().empty());
}

} // namespace
