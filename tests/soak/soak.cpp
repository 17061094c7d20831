// The soak: a host that keeps playing, pausing, seeking, stopping, recording, joining and setting
// volumes at random moments for a given time, through libphoneaud.so alone, on a virtual sound
// system of its own. It reports the operations done, the results other than success by kind, and
// its memory, open file descriptors and threads at the start and at the end. It exits with 1 when
// a call gave a result its documentation does not name, or when descriptors or threads grew.
//
//     phoneaud_soak [--seconds N] [--seed S]      (default 600 s; scripts/soak runs it)
#include "phoneaud/phoneaud.h"
#include "reliability/documented_results.h"
#include "support/utf16.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using soak_clock = std::chrono::steady_clock;

// The virtual devices run eight times as fast as real time: a second of sound takes 125 ms.
constexpr const char *device_speed = "8";
constexpr int rate = 8000;

struct process_figures {
    long rss_kib = 0;
    int descriptors = 0;
    int threads = 0;
    std::set<std::string> descriptor_targets; // "fd -> what it is open on"
};

int entries_in(const char *folder)
{
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

process_figures measure()
{
    process_figures figures;
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                figures.rss_kib = std::strtol(line.c_str() + 6, nullptr, 10);
    }
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        // Not the descriptor that reads the folder itself.
        if (!unreadable && !(target.rfind("/proc/", 0) == 0 && target.size() > 3 &&
                             target.compare(target.size() - 3, 3, "/fd") == 0))
            figures.descriptor_targets.insert(entry.path().filename().string() + " -> " + target);
    }
    figures.descriptors = static_cast<int>(figures.descriptor_targets.size());
    figures.threads = entries_in("/proc/self/task");
    return figures;
}

// The calls' results: counted by export and result, and checked against what each export's
// documentation allows.
class tally {
public:
    void count(const std::string &call, int result, const std::set<int> &documented, int success = PHONE_OK)
    {
        ++operations_;
        if (result == success)
            return;
        ++by_kind_[call + " " + std::to_string(result)];
        if (!documented.count(result))
            ++undocumented_[call + " " + std::to_string(result)];
    }
    void count_void() { ++operations_; }

    long operations() const { return operations_; }
    bool all_documented() const { return undocumented_.empty(); }
    void print() const
    {
        std::printf("operations: %ld\n", operations_);
        std::printf("results other than success, by kind:\n");
        for (const auto &[kind, times] : by_kind_)
            std::printf("  %-36s %ld\n", kind.c_str(), times);
        for (const auto &[kind, times] : undocumented_)
            std::printf("  UNDOCUMENTED %-23s %ld\n", kind.c_str(), times);
    }

private:
    long operations_ = 0;
    std::map<std::string, long> by_kind_;
    std::map<std::string, long> undocumented_;
};

class soak_host {
public:
    soak_host(const std::string &folder, unsigned seed) : folder_(folder), random_(seed) {}

    bool start()
    {
        host_window_ = PhoneCreateMessageWindow();
        play_window_ = PhoneCreateMessageWindow();
        return host_window_ && play_window_ && InitPhoneAudModule(host_window_) == 1 &&
               PhoneSetDeviceProp(u"HOLTEK USB PHONE") == PHONE_OK;
    }

    // Records the takes that the playbacks and joinings use, in every format it plays.
    bool record_takes()
    {
        for (const char *extension : {"mp3", "wav", "m4a", "flac", "mp3"}) {
            const std::string take = folder_ + "/take-" + std::to_string(takes_.size()) + "." + extension;
            int32_t error = 0;
            PhoneRecorder recorder = PhoneRecordFile(utf16(take).c_str(), rate, 1, 0, &error);
            if (!recorder)
                return false;
            std::this_thread::sleep_for(250ms); // 2 s of sound
            PhoneStopRecord(recorder);
            takes_.push_back(take);
        }
        return true;
    }

    // One operation of a careless but legal host, or a misuse it may well make.
    void step()
    {
        take_messages();
        switch (random_() % 16) {
        case 0:
        case 1: open_and_play(); break;
        case 2: calls_.count("PausePlay", PausePlay(player_), status_results); break;
        case 3: calls_.count("ResumePlay", ResumePlay(player_), status_results); break;
        case 4: seek(); break;
        case 5: position_and_duration(); break;
        case 6:
            PhoneStopPlay(player_);
            calls_.count_void();
            player_ = nullptr;
            break;
        case 7:
        case 8: record_or_stop(); break;
        case 9: join(); break;
        case 10: set_volumes(); break;
        case 11: get_volumes(); break;
        case 12: microphone(); break;
        case 13: mute(); break;
        case 14: stale_handles(); break;
        case 15: break; // idle: the monitor's checks run
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random_() % 60));
    }

    // Ends what plays or records: the module is idle again, as at any moment a host chooses.
    void quiesce()
    {
        PhoneStopPlay(player_);
        PhoneStopRecord(recorder_);
        calls_.count_void();
        calls_.count_void();
        player_ = nullptr;
        recorder_ = nullptr;
        take_messages();
    }

    void stop()
    {
        quiesce();
        UninitPhoneAudModule();
        take_messages();
        PhoneDestroyMessageWindow(play_window_);
        PhoneDestroyMessageWindow(host_window_);
    }

    const tally &calls() const { return calls_; }
    long ends() const { return ends_; }

private:
    const std::string &any_take() { return takes_[random_() % takes_.size()]; }

    // The ends are counted, but the handles kept: an end does not say whose it is, and the latest
    // handle is the only one that may still name what runs.
    void take_messages()
    {
        PhoneMessage message;
        for (PhoneWindow window : {play_window_, host_window_})
            while (PhoneGetMessage(window, &message, 0) == 1)
                ends_ += message.message == WM_PHONE_END;
    }

    void open_and_play()
    {
        int32_t error = 0;
        PhonePlayer player = PhoneOpenSoundFile(utf16(any_take()).c_str(), 0, &error, play_window_);
        calls_.count("PhoneOpenSoundFile", player ? PHONE_OK : error, start_errors);
        if (!player)
            return;
        stale_players_.push_back(player_);
        player_ = player;
        if (random_() % 4) {
            PhonePlaySoundFile(player);
            calls_.count_void();
        }
    }

    void seek()
    {
        calls_.count("SetCurPos", SetCurPos(player_, random_() % 2500), position_results);
    }

    void position_and_duration()
    {
        int64_t value = 0;
        calls_.count("GetCurPos", GetCurPos(player_, &value), status_results);
        calls_.count("GetDuration", GetDuration(player_, &value), position_results);
    }

    void record_or_stop()
    {
        if (recorder_) {
            PhoneStopRecord(recorder_);
            calls_.count_void();
            stale_recorders_.push_back(recorder_);
            recorder_ = nullptr;
            return;
        }
        static const char *const extensions[] = {"mp3", "wav", "flac", "m4a"};
        const std::string file = folder_ + "/recording." + extensions[random_() % 4];
        int32_t error = 0;
        PhoneRecorder recorder = PhoneRecordFile(utf16(file).c_str(), rate, 1 + random_() % 2, 0, &error);
        calls_.count("PhoneRecordFile", recorder ? PHONE_OK : error, start_errors);
        if (recorder)
            recorder_ = recorder;
    }

    void join()
    {
        // The two MP3 takes, the first of them twice; now and then a missing file in between.
        const std::u16string first = utf16(takes_[0]), second = utf16(takes_[4]);
        const std::u16string missing = utf16(folder_ + "/missing.mp3"), output = utf16(folder_ + "/joined.mp3");
        const char16_t *inputs[] = {first.c_str(), random_() % 5 ? second.c_str() : missing.c_str(), first.c_str()};
        calls_.count("PhoneAudioCat", PhoneAudioCat(output.c_str(), inputs, 3), {PHONE_ERROR_FAILED}, 1);
    }

    void set_volumes()
    {
        calls_.count("SetPhoneVolume", SetPhoneVolume(random_() % 65536, random_() % 65536), volume_results);
    }

    void get_volumes()
    {
        int32_t speaker = 0, wave = 0;
        calls_.count("GetPhoneVolume", GetPhoneVolume(&speaker, &wave), volume_results);
    }

    void microphone()
    {
        int32_t volume = 0;
        calls_.count("SetMicVolume", SetMicVolume(random_() % 65536), volume_results);
        calls_.count("GetMicVolume", GetMicVolume(&volume), volume_results);
    }

    void mute()
    {
        MutePhone(random_() % 2);
        calls_.count_void();
        calls_.count("GetPhoneMute", GetPhoneMute(), {PHONE_ERROR_FAILED, 1});
    }

    // Handles of playbacks and recordings that have ended, as a host that kept them would use.
    void stale_handles()
    {
        if (!stale_players_.empty()) {
            PhonePlayer stale = stale_players_[random_() % stale_players_.size()];
            if (stale != player_)
                calls_.count("PausePlay(stale)", PausePlay(stale), {PHONE_ERROR_STATE}, PHONE_ERROR_STATE);
        }
        if (!stale_recorders_.empty()) {
            PhoneStopRecord(stale_recorders_[random_() % stale_recorders_.size()]);
            calls_.count_void();
        }
        // Kept short, as a host's list of old handles would be.
        if (stale_players_.size() > 64)
            stale_players_.erase(stale_players_.begin());
        if (stale_recorders_.size() > 64)
            stale_recorders_.erase(stale_recorders_.begin());
    }

    std::string folder_;
    std::mt19937 random_;
    PhoneWindow host_window_ = nullptr;
    PhoneWindow play_window_ = nullptr;
    std::vector<std::string> takes_;
    PhonePlayer player_ = nullptr;
    PhoneRecorder recorder_ = nullptr;
    std::vector<PhonePlayer> stale_players_;
    std::vector<PhoneRecorder> stale_recorders_;
    tally calls_;
    long ends_ = 0;
};

// The figures once the threads of the playbacks and recordings just ended have left (they do
// so right after reporting their end): measured until they are no higher than `reference`, for
// at most 2 s.
process_figures settled(const process_figures &reference)
{
    process_figures figures = measure();
    for (int wait = 0; wait < 200 && (figures.threads > reference.threads || figures.descriptors > reference.descriptors);
         ++wait) {
        std::this_thread::sleep_for(10ms);
        figures = measure();
    }
    return figures;
}

// The figures at their lowest over 200 ms, for the start: a thread that has just reported its
// end may not have left yet.
process_figures lowest_over_a_moment()
{
    process_figures lowest = measure();
    for (int look = 0; look < 20; ++look) {
        std::this_thread::sleep_for(10ms);
        const process_figures now = measure();
        lowest.threads = std::min(lowest.threads, now.threads);
        lowest.descriptors = std::min(lowest.descriptors, now.descriptors);
        lowest.rss_kib = now.rss_kib;
    }
    return lowest;
}

void print_figures(const char *when, const process_figures &figures)
{
    std::printf("%-6s memory %ld KiB, open descriptors %d, threads %d\n", when, figures.rss_kib, figures.descriptors,
                figures.threads);
}

} // namespace

int main(int argc, char **argv)
{
    long seconds = 600;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::strtol(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    if (argc % 2 == 0 || seconds < 1) {
        std::fprintf(stderr, "usage: phoneaud_soak [--seconds N] [--seed S]\n");
        return 2;
    }

    char pattern[] = "/tmp/phoneaud-soak-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    const std::string folder = pattern;
    // A sound system of its own, set before the library reads the environment.
    setenv("PHONEAUD_SOUND_SYSTEM", "virtual", 1);
    setenv("PHONEAUD_VIRTUAL_DIR", (folder + "/virtual").c_str(), 1);
    setenv("PHONEAUD_VIRTUAL_SPEED", device_speed, 1);

    soak_host host(folder, seed);
    if (!host.start() || !host.record_takes()) {
        std::fprintf(stderr, "the soak cannot start its host\n");
        return 2;
    }
    // What the library keeps for the whole process (the audio plugins it loads, its log) is
    // there after the first round of every operation: the figures start after it. Both are
    // taken with the module idle, its monitor running and nothing played or recorded.
    for (int warm_up = 0; warm_up < 200; ++warm_up)
        host.step();
    host.quiesce();
    const process_figures start = lowest_over_a_moment();

    const auto deadline = soak_clock::now() + std::chrono::seconds(seconds);
    while (soak_clock::now() < deadline)
        host.step();
    host.quiesce();
    const process_figures end = settled(start);
    host.stop();

    std::printf("soak of %ld s, seed %u\n", seconds, seed);
    host.calls().print();
    std::printf("ends reported: %ld\n", host.ends());
    print_figures("start:", start);
    print_figures("end:", end);
    std::filesystem::remove_all(folder);

    const bool grew = end.descriptors > start.descriptors || end.threads > start.threads;
    if (grew) {
        std::printf("FAILED: open descriptors or threads grew\n");
        for (const std::string &target : end.descriptor_targets)
            if (!start.descriptor_targets.count(target))
                std::printf("  open at the end only: %s\n", target.c_str());
    }
    if (!host.calls().all_documented())
        std::printf("FAILED: results that the documentation does not name\n");
    return grew || !host.calls().all_documented() ? 1 : 0;
}
