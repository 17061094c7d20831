// The ALSA layer writes the preferred devices into the user's ~/.asoundrc, a file that is the
// user's own: other processes of the library and other programs change it too, the user keeps it
// behind links, and a privileged process may meet a home folder another user controls. Whatever
// of these it meets, no change of anyone's is lost, the file keeps its owner, group, mode and
// links, and a file that is not the effective user's to change is left alone.
//
// The emulated cards are defined in $XDG_CONFIG_HOME/alsa/asoundrc, which alsa.conf reads beside
// ~/.asoundrc, so that ~/.asoundrc can be whatever a case needs.
#include "sound/alsa/alsa_layer.h"
#include "sound/alsa/alsa_preference.h"
#include "sound/wait_budget.h"
#include "support/saved_environment.h"
#include "support/temp_dir.h"
#include "support/text_file.h"
#include "support/usb_card_system.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr const char *block_begin = "# >>> phoneaud preferred devices";
constexpr uid_t other_user = 65534;
constexpr gid_t other_group = 65534;

size_t count_of(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    ASSERT_TRUE(file.flush()) << path;
}

struct file_facts {
    std::string text;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    bool operator==(const file_facts &other) const
    {
        return text == other.text && owner == other.owner && group == other.group && mode == other.mode &&
               links == other.links;
    }
};

file_facts facts_of(const std::string &path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return {read_text_file(path), status.st_uid, status.st_gid, status.st_mode & 07777, status.st_nlink};
}

bool is_link(const std::string &path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The names in `folder` that a writer killed before its rename leaves: ".asoundrc.phoneaud-" and
// six letters or digits.
std::vector<std::string> temporaries_in(const std::string &folder)
{
    const std::string prefix = ".asoundrc.phoneaud-";
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            found.push_back(name);
    }
    return found;
}

class UsersAsoundrc : public testing::Test {
protected:
    UsersAsoundrc()
    {
        const std::string config_home = cards.home() + "/config";
        std::filesystem::create_directories(config_home + "/alsa");
        write_file(config_home + "/alsa/asoundrc", cards.card_definitions());
        setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
        std::filesystem::remove(cards.asoundrc_path());
        setenv("PHONEAUD_LOG", log_path.c_str(), 1);
        setenv("PHONEAUD_LOG_LEVEL", "warning", 1);
    }

    static std::shared_ptr<sound_layer> start_layer()
    {
        std::string about;
        std::shared_ptr<sound_layer> layer = alsa_layer_start(about);
        EXPECT_TRUE(layer) << about;
        return layer;
    }
    // The preferred device of `direction` as a layer started now reads it.
    static uint32_t preferred(sound_direction direction)
    {
        uint32_t id = 99;
        const std::shared_ptr<sound_layer> layer = start_layer();
        EXPECT_TRUE(layer && layer->preferred_device(direction, id) == 0);
        return id;
    }
    static int set_output(uint32_t id)
    {
        const std::shared_ptr<sound_layer> layer = start_layer();
        return layer ? layer->set_preferred_device(sound_direction::output, id) : -1;
    }
    std::string home_file(const std::string &name) const { return cards.home() + "/" + name; }
    std::string asoundrc() const { return cards.asoundrc_path(); }
    // The log's lines that say the preference was not written.
    std::vector<std::string> refusals_logged() const
    {
        std::vector<std::string> lines;
        std::ifstream log(log_path);
        for (std::string line; std::getline(log, line);)
            if (line.find("cannot be written") != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    void forget_log() const { std::filesystem::remove(log_path); }

    saved_environment saved{{"XDG_CONFIG_HOME", "PHONEAUD_LOG", "PHONEAUD_LOG_LEVEL"}};
    usb_card_system cards;
    temp_dir outside; // a folder outside the home
    const std::string log_path = outside.file("phoneaud.log");
};

// A child process that runs `prepare`, says it is ready, runs the work that `prepare` gave once
// told to go, and exits with what that returns; it never returns into the test (its destructors
// would remove the test's folders).
using child_work = std::function<int()>;

class go_child {
public:
    explicit go_child(const child_work &work) : go_child([&work] { return work; }) {}
    explicit go_child(const std::function<child_work()> &prepare)
    {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(go[1]);
            const child_work work = prepare();
            char byte = 1;
            [[maybe_unused]] const ssize_t told = write(ready[1], &byte, 1);
            [[maybe_unused]] const ssize_t heard = read(go[0], &byte, 1); // 0 once the test lets go
            _exit(work());
        }
        close(ready[1]);
        close(go[0]);
        ready_ = ready[0];
        go_ = go[1];
    }
    go_child(const go_child &) = delete;
    go_child &operator=(const go_child &) = delete;
    ~go_child()
    {
        close(ready_);
        if (go_ >= 0)
            close(go_);
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void wait_ready() const
    {
        char byte = 0;
        [[maybe_unused]] const ssize_t heard = read(ready_, &byte, 1);
    }
    void go()
    {
        close(go_);
        go_ = -1;
    }
    int exit_code()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int ready_ = -1;
    int go_ = -1;
    bool waited_ = false;
};

// Each process changes one direction, from what its own engine start read: neither may undo the
// other's change with the older value it read, one after the other or at the same moment.
TEST_F(UsersAsoundrc, TwoWritersEachChangingOneDirectionKeepBothChanges)
{
    const std::shared_ptr<sound_layer> first = start_layer();
    const std::shared_ptr<sound_layer> second = start_layer();
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->set_preferred_device(sound_direction::input, 1), 0);
    ASSERT_EQ(second->set_preferred_device(sound_direction::output, 1), 0); // it read input 0
    EXPECT_EQ(preferred(sound_direction::input), 1u);
    EXPECT_EQ(preferred(sound_direction::output), 1u);

    constexpr int rounds = 40;
    int lost = 0;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove(asoundrc());
        // Each starts its engine (reading the file) before either changes it.
        const auto setter = [](sound_direction direction) {
            return std::function<child_work()>([direction] {
                const std::shared_ptr<sound_layer> layer = start_layer();
                return child_work([layer, direction] {
                    return layer && layer->set_preferred_device(direction, 1) == 0 ? 0 : 1;
                });
            });
        };
        go_child input(setter(sound_direction::input));
        go_child output(setter(sound_direction::output));
        input.wait_ready();
        output.wait_ready();
        input.go();
        output.go();
        ASSERT_EQ(input.exit_code(), 0);
        ASSERT_EQ(output.exit_code(), 0);
        lost += preferred(sound_direction::input) != 1u || preferred(sound_direction::output) != 1u;
        ASSERT_EQ(count_of(read_text_file(asoundrc()), block_begin), 1u) << "round " << round;
    }
    EXPECT_EQ(lost, 0) << "rounds that lost a change, of " << rounds;
}

// Another program appends to the file while the layer rewrites it again and again: every line
// it appended is in the file at the end, once, and so is the block.
TEST_F(UsersAsoundrc, LinesAnotherProgramAppendsMeanwhileAreKept)
{
    write_file(asoundrc(), "# the user's own\n");
    int counted[2];
    ASSERT_EQ(pipe(counted), 0);
    const std::string path = asoundrc();
    go_child appender([&] {
        close(counted[0]);
        int lines = 0;
        // Appends as `echo ... >> ~/.asoundrc` does, a line an open, until the test is done (or
        // the file has grown enough: a rewrite of a large file costs its fsync).
        for (; lines < 5000; ++lines) {
            struct stat status {};
            if (stat((path + ".done").c_str(), &status) == 0)
                break;
            std::this_thread::sleep_for(100us);
            const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
            const std::string line = "# appended " + std::to_string(lines) + "\n";
            if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                return 1;
            close(fd);
        }
        [[maybe_unused]] const ssize_t told = write(counted[1], &lines, sizeof lines);
        return 0;
    });
    close(counted[1]);
    const std::shared_ptr<sound_layer> layer = start_layer();
    ASSERT_TRUE(layer);
    appender.wait_ready();
    appender.go();
    for (uint32_t change = 0; change < 100; ++change)
        ASSERT_EQ(layer->set_preferred_device(sound_direction::output, change % 2), 0);
    write_file(path + ".done", "");
    int lines = 0;
    ASSERT_EQ(read(counted[0], &lines, sizeof lines), static_cast<ssize_t>(sizeof lines));
    close(counted[0]);
    ASSERT_EQ(appender.exit_code(), 0);

    const std::string text = read_text_file(path);
    EXPECT_EQ(count_of(text, "# the user's own\n"), 1u);
    EXPECT_EQ(count_of(text, block_begin), 1u);
    int missing = 0;
    for (int line = 0; line < lines; ++line)
        missing += count_of(text, "# appended " + std::to_string(line) + "\n") != 1;
    // Without the lock and the carrying over, 4 % of the lines were lost; with a carrying over
    // that only watched the replaced file for a quiet pause, a writer kept from writing past it (a
    // loaded machine under a sanitizer) lost one in about 1 run of 30.
    EXPECT_EQ(missing, 0) << "of " << lines << " lines appended";
}

// The window of an appender that takes no lock: it opened the file before the rename and writes
// into the replaced file only later, past a quiet pause. Its line is carried into the new file
// as long as it writes within the bound of the carrying over.
TEST_F(UsersAsoundrc, ALineWrittenThroughAnOpenMadeBeforeTheRenameIsKept)
{
    const std::string path = asoundrc();
    const std::shared_ptr<sound_layer> layer = start_layer();
    ASSERT_TRUE(layer);
    const struct {
        const char *what;
        std::chrono::milliseconds after_rename;
    } cases[] = {
        {"at once", 0ms},
        {"after a pause longer than a quiet one", 40ms},
        {"late within the bound", 120ms},
    };
    uint32_t output = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, "# the user's own\n");
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        const int appender = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(appender, 0);
        output = 1 - output;
        int changed = -1;
        std::thread rewrite([&] { changed = layer->set_preferred_device(sound_direction::output, output); });
        // The rename has happened once the name leads to another file.
        struct stat now {};
        const bool renamed = eventually([&] { return stat(path.c_str(), &now) == 0 && now.st_ino != before.st_ino; });
        std::this_thread::sleep_for(c.after_rename);
        const std::string line = "# appended late\n";
        EXPECT_EQ(write(appender, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        close(appender);
        rewrite.join();
        ASSERT_TRUE(renamed);
        ASSERT_EQ(changed, 0);
        const std::string text = read_text_file(path);
        EXPECT_EQ(count_of(text, line), 1u) << text;
        EXPECT_EQ(count_of(text, block_begin), 1u) << text;
    }
}

// A lock that another process keeps holds a change for a bounded time, and the change is not
// made without it.
TEST_F(UsersAsoundrc, AWaitForTheLockIsBoundedAndChangesNothing)
{
    write_file(asoundrc(), "# mine\n");
    const int kept = open((asoundrc() + ".phoneaud.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(kept, 0);
    ASSERT_EQ(flock(kept, LOCK_EX), 0); // another open file: its lock conflicts as another process's
    {
        const sound_wait_scope call(200ms);
        EXPECT_NE(set_output(1), 0);
    }
    EXPECT_EQ(read_text_file(asoundrc()), "# mine\n");
    ASSERT_EQ(refusals_logged().size(), 1u);
    EXPECT_NE(refusals_logged()[0].find("stayed locked by another process"), std::string::npos)
        << refusals_logged()[0];
    close(kept);
    EXPECT_EQ(set_output(1), 0);
    EXPECT_EQ(preferred(sound_direction::output), 1u);
}

// Root with a HOME that another user controls (sudo keeping HOME, a service's shared home), or
// with a link to another user's file: the file behind is not the effective user's to change.
TEST_F(UsersAsoundrc, AFileThatIsNotTheEffectiveUsersToChangeIsLeftAloneWithOneLogLine)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give files to another user";
    const std::string vault = outside.file("vault");
    ASSERT_EQ(mkdir(vault.c_str(), 0700), 0);
    const std::string secret = vault + "/secret";
    write_file(secret, "# root only\n");
    ASSERT_EQ(chown(secret.c_str(), 0, 42), 0);
    ASSERT_EQ(chmod(secret.c_str(), 0640), 0);
    const std::string theirs = outside.file("theirs");
    write_file(theirs, "# another user's\n");
    ASSERT_EQ(chown(theirs.c_str(), other_user, other_group), 0);

    struct refusal {
        const char *name;
        std::string target;
        uid_t home_owner;
        const char *said;
    };
    for (const refusal &r : {refusal{"a home of another user", secret, other_user, "belongs to user 65534"},
                             refusal{"a link to another user's file", theirs, 0, "belongs to user 65534"}}) {
        SCOPED_TRACE(r.name);
        forget_log();
        std::filesystem::remove(asoundrc());
        ASSERT_EQ(symlink(r.target.c_str(), asoundrc().c_str()), 0);
        ASSERT_EQ(chown(cards.home().c_str(), r.home_owner, 0), 0);
        const file_facts before = facts_of(r.target);
        EXPECT_NE(set_output(1), 0);
        ASSERT_EQ(chown(cards.home().c_str(), 0, 0), 0);
        EXPECT_EQ(facts_of(r.target), before);
        EXPECT_TRUE(is_link(asoundrc()));
        const std::vector<std::string> logged = refusals_logged();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(r.said), std::string::npos) << logged[0];
        EXPECT_TRUE(temporaries_in(cards.home()).empty());
    }
}

// A file of the user's own that a privileged process changes stays the user's own; a process
// that cannot give the new file the old one's group leaves the file alone.
TEST_F(UsersAsoundrc, TheFileKeepsItsOwnerGroupAndModeOrIsLeftAlone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give files to another user";
    write_file(asoundrc(), "# the user's\n");
    ASSERT_EQ(chown(asoundrc().c_str(), other_user, other_group), 0);
    ASSERT_EQ(chmod(asoundrc().c_str(), 0600), 0);
    ASSERT_EQ(set_output(1), 0);
    const file_facts after = facts_of(asoundrc());
    EXPECT_EQ(after.owner, other_user);
    EXPECT_EQ(after.group, other_group);
    EXPECT_EQ(after.mode, 0600u);
    EXPECT_EQ(after.text.rfind("# the user's\n", 0), 0u);
    EXPECT_EQ(preferred(sound_direction::output), 1u);

    // The user's file, with a group the user is no member of, changed by the user.
    const std::string home = outside.file("user-home");
    ASSERT_EQ(chmod(outside.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(chown(home.c_str(), other_user, other_group), 0);
    const std::string file = home + "/.asoundrc";
    write_file(file, "# grouped\n");
    ASSERT_EQ(chown(file.c_str(), other_user, 0), 0);
    const file_facts before = facts_of(file);
    go_child user([&] {
        if (setgroups(0, nullptr) != 0 || setgid(other_group) != 0 || setuid(other_user) != 0)
            return 2;
        alsa_card card;
        card.ctl_name = card.pcm[0] = card.pcm[1] = "handset";
        return alsa_write_block(file, [&](const std::string &) { return alsa_preference_block(&card, &card); }).error ==
                       EPERM
                   ? 0
                   : 1;
    });
    user.wait_ready();
    user.go();
    EXPECT_EQ(user.exit_code(), 0);
    EXPECT_EQ(facts_of(file), before);
    EXPECT_TRUE(temporaries_in(home).empty());
}

// The docs say a link stays a link: the file it points at is changed, and a dangling link's
// target is made (dotfiles not checked out yet) in a folder of the user's own. A file with two
// names (a hard link) is left alone: the rename would part the names.
TEST_F(UsersAsoundrc, ALinkIsWrittenThroughAndAHardLinkIsLeftAlone)
{
    const std::string dotfiles = home_file("dotfiles");
    ASSERT_EQ(mkdir(dotfiles.c_str(), 0700), 0);
    struct through_link {
        const char *name;
        const char *link_to; // relative to the home
        const char *before;  // none: the target is missing
    };
    for (const through_link &c : {through_link{"a link to a file", "dotfiles/kept", "# mine\n"},
                                  through_link{"a dangling link", "dotfiles/not-yet", nullptr},
                                  through_link{"a link to a link", "dotfiles/second", "# mine\n"}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(asoundrc());
        std::string target = dotfiles + "/" + std::filesystem::path(c.link_to).filename().string();
        if (std::string(c.name) == "a link to a link") {
            ASSERT_EQ(symlink("kept2", target.c_str()), 0);
            target = dotfiles + "/kept2";
        }
        if (c.before) {
            write_file(target, c.before);
            ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        }
        ASSERT_EQ(symlink(c.link_to, asoundrc().c_str()), 0);
        ASSERT_EQ(set_output(1), 0);
        EXPECT_TRUE(is_link(asoundrc()));
        const file_facts after = facts_of(target);
        EXPECT_EQ(after.text.rfind(c.before ? c.before : block_begin, 0), 0u) << after.text;
        EXPECT_EQ(count_of(after.text, block_begin), 1u);
        EXPECT_EQ(after.mode, c.before ? 0640u : 0644u);
        EXPECT_EQ(preferred(sound_direction::output), 1u);
    }

    // A dangling link into a folder that is not there: nothing is made.
    std::filesystem::remove(asoundrc());
    ASSERT_EQ(symlink("nowhere/asoundrc", asoundrc().c_str()), 0);
    EXPECT_NE(set_output(0), 0);
    EXPECT_FALSE(std::filesystem::exists(home_file("nowhere")));

    std::filesystem::remove(asoundrc());
    const std::string other_name = dotfiles + "/hard";
    write_file(other_name, "# two names\n");
    ASSERT_EQ(link(other_name.c_str(), asoundrc().c_str()), 0);
    forget_log();
    const file_facts before = facts_of(asoundrc());
    EXPECT_NE(set_output(0), 0);
    EXPECT_EQ(facts_of(asoundrc()), before);
    EXPECT_EQ(facts_of(other_name).links, 2u);
    ASSERT_EQ(refusals_logged().size(), 1u);
    EXPECT_NE(refusals_logged()[0].find("hard links"), std::string::npos) << refusals_logged()[0];
}

// A writer killed before its rename leaves its temporary (of the file's size) beside the file;
// the next write removes it, and only what such a writer leaves.
TEST_F(UsersAsoundrc, TemporariesOfAKilledWriterGoAtTheNextWrite)
{
    const std::vector<std::string> not_ours = {".asoundrc.phoneaud-Ab12C", ".asoundrc.phoneaud-Ab12Cde",
                                               ".asoundrc.bak", "other.phoneaud-Ab12Cd"};
    for (const std::string &name : not_ours)
        write_file(home_file(name), "keep\n");
    write_file(home_file(".asoundrc.phoneaud-Ab12Cd"), "left by a killed writer\n");
    ASSERT_EQ(set_output(1), 0);
    EXPECT_TRUE(temporaries_in(cards.home()).empty());
    for (const std::string &name : not_ours)
        EXPECT_TRUE(std::filesystem::exists(home_file(name))) << name;

    // A real one: a writer of a large file killed while its temporary is there.
    std::string filler;
    while (filler.size() < (16u << 20))
        filler += "# a long configuration, kept byte for byte by every rewrite of the block\n";
    write_file(asoundrc(), filler);
    bool left = false;
    for (int round = 0; round < 20 && !left; ++round) {
        go_child writer([] {
            const std::shared_ptr<sound_layer> layer = start_layer();
            for (uint32_t change = 0; layer; ++change)
                if (layer->set_preferred_device(sound_direction::output, change % 2) != 0)
                    return 1;
            return 1;
        });
        writer.wait_ready();
        writer.go();
        // A safety net for a writer that never gets to write, not a measure of anything.
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (temporaries_in(cards.home()).empty() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::yield();
        kill(writer.pid(), SIGKILL);
        EXPECT_EQ(writer.exit_code(), -1);
        left = !temporaries_in(cards.home()).empty();
    }
    ASSERT_TRUE(left) << "no kill came while a temporary was there";
    const std::string text = read_text_file(asoundrc());
    EXPECT_EQ(text.rfind(filler, 0), 0u) << "the file is intact";
    EXPECT_LE(count_of(text, block_begin), 1u);
    ASSERT_EQ(set_output(1), 0);
    EXPECT_TRUE(temporaries_in(cards.home()).empty());
    EXPECT_EQ(read_text_file(asoundrc()).rfind(filler, 0), 0u);
}

} // namespace
