// Names the host should not give: empty, too long, not UTF-16, directories, special files, files
// the process may not read or write. Each export that takes a file name refuses them with -1,
// creates nothing, never hangs, and leaves the module idle; good names, however unusual, work.
#include "reliability/reliable_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <set>

namespace {

// The four ways a name reaches the file layers.
struct name_results {
    int32_t open_error; // PhoneOpenSoundFile's error code
    int32_t record_error;
    int cat_as_input;   // PhoneAudioCat with the name as its only input
    int cat_as_output;  // PhoneAudioCat into the name
};

const name_results all_refused{PHONE_ERROR_FAILED, PHONE_ERROR_FAILED, PHONE_ERROR_FAILED, PHONE_ERROR_FAILED};

class BadNames : public ReliableModule {
public:
    // Runs `call` on a thread of its own and waits at most 20 s for it: a call that hangs fails
    // the test instead of stalling it, and `unblock` then frees it.
    template <typename Call> static auto bounded(Call call, const std::function<void()> &unblock = [] {})
    {
        auto result = std::async(std::launch::async, call);
        if (result.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "the call hangs";
            unblock();
        }
        return result.get();
    }

    // Gives `name` to each export, the module idle, and checks what they answer. A name the
    // exports refuse leaves nothing behind.
    void expect_results(const std::u16string &name, const name_results &expected,
                        const std::function<void()> &unblock = [] {})
    {
        int32_t error = 12345;
        PhonePlayer player = bounded([&] { return PhoneOpenSoundFile(name.c_str(), 0, &error, play_window); }, unblock);
        EXPECT_EQ(error, expected.open_error) << "PhoneOpenSoundFile";
        EXPECT_EQ(player != nullptr, expected.open_error == PHONE_OK);
        PhoneStopPlay(player);
        EXPECT_EQ(module_state(), phone_state::idle);

        error = 12345;
        PhoneRecorder recorder = bounded([&] { return PhoneRecordFile(name.c_str(), 8000, 1, 0, &error); }, unblock);
        EXPECT_EQ(error, recorder ? 12345 : expected.record_error) << "PhoneRecordFile";
        EXPECT_EQ(recorder != nullptr, expected.record_error == PHONE_OK);
        if (recorder) {
            PhoneStopRecord(recorder);
            expect_recording_ended();
        }
        EXPECT_EQ(module_state(), phone_state::idle);

        const std::u16string good = utf16(good_input), output = utf16(files.file("joined.wav"));
        const char16_t *as_input[] = {name.c_str()};
        EXPECT_EQ(bounded([&] { return PhoneAudioCat(output.c_str(), as_input, 1); }, unblock), expected.cat_as_input)
            << "PhoneAudioCat from it";
        const char16_t *into[] = {good.c_str()};
        EXPECT_EQ(bounded([&] { return PhoneAudioCat(name.c_str(), into, 1); }, unblock), expected.cat_as_output)
            << "PhoneAudioCat into it";
        EXPECT_EQ(std::filesystem::exists(files.file("joined.wav")), expected.cat_as_input == 1);
        std::filesystem::remove(files.file("joined.wav"));
    }

    std::set<std::string> entries() const
    {
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(files.path()))
            names.insert(entry.path().string());
        return names;
    }

    // A call that waits for the other end of the FIFO is let go by opening it.
    static std::function<void()> other_end_opener(const std::string &fifo)
    {
        return [fifo] {
            const int other_end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            if (other_end >= 0)
                close(other_end);
        };
    }

    const std::string good_input = sound_file("good.wav", 0.5);
};

// The UTF-16 form of a valid UTF-8 name.
std::u16string utf16_of_utf8(const std::string &text)
{
    std::u16string out;
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t code_point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (size_t i = 1; i < length; ++i)
            code_point = (code_point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        at += length;
        if (code_point < 0x10000) {
            out += static_cast<char16_t>(code_point);
        } else {
            out += static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::u16string with_unit(const std::u16string &name, size_t at, char16_t unit)
{
    std::u16string changed = name;
    changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(at), unit);
    return changed;
}

TEST_F(BadNames, NamesThatAreNoUtf16OrDoNotFitAreRefusedAndCreateNothing)
{
    const std::u16string base = utf16(files.file("bad.wav"));
    const size_t stem = base.size() - 4; // before ".wav"
    // 512 bytes once converted, in one-byte and in three-byte characters: one too many.
    const std::u16string too_long = utf16(files.path().string() + "/" + std::string(511 - files.path().string().size(), 'x'));
    std::u16string too_long_wide = utf16(files.path().string() + "/");
    while (too_long_wide.size() + 2 * (too_long_wide.size() - files.path().string().size() - 1) < 512)
        too_long_wide += u'\u9332';
    const struct {
        const char *what;
        std::u16string name;
    } cases[] = {
        {"empty", u""},
        {"a lone high surrogate", with_unit(base, stem, u'\xD83D')},
        {"a lone high surrogate at the end", base + u'\xD83D'},
        {"a lone low surrogate", with_unit(base, stem, u'\xDE00')},
        {"a pair in reverse order", with_unit(with_unit(base, stem, u'\xD83D'), stem, u'\xDE00')},
        {"512 bytes", too_long},
        {"512 bytes in three-byte characters", too_long_wide},
    };
    const std::set<std::string> before = entries();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expect_results(c.name, all_refused);
        EXPECT_EQ(entries(), before) << "no file, neither the name cut short nor any other";
    }
}

TEST_F(BadNames, UnusualNamesThatFitWork)
{
    // Exactly 511 bytes once converted, through folders of at most 255 bytes each.
    std::string longest = files.path().string();
    while (longest.size() + 1 + 255 < 511 - 8) {
        longest += "/" + std::string(200, 'd');
        std::filesystem::create_directory(longest);
    }
    // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) about a literal added to a
    // temporary string when it optimises.
    const size_t filler = 511 - longest.size() - 1 - 4;
    longest += '/';
    longest.append(filler, 'f');
    longest += ".wav";
    ASSERT_EQ(longest.size(), 511u);
    const std::string unusual = files.file("call \u5f55\u97f3 \u260e \U0001F600 #1: it's 100% (ok).wav");
    // Relative, and shaped like one of FFmpeg's protocols, which would read the standard input or
    // write the standard output: it is a file all the same.
    const std::filesystem::path working_folder = std::filesystem::current_path();
    std::filesystem::current_path(files.path());
    const std::string protocol_like = "pipe:1.wav";

    for (const std::string &path : {longest, unusual, protocol_like}) {
        SCOPED_TRACE(path);
        std::filesystem::copy_file(good_input, path);
        const std::u16string name = utf16_of_utf8(path);
        expect_results(name, {PHONE_OK, PHONE_OK, 1, 1});
        EXPECT_GT(decode_recording(path).frames(), 0u) << "the joining wrote the file under exactly this name";
    }
    EXPECT_TRUE(std::filesystem::exists(files.file(protocol_like)));
    std::filesystem::current_path(working_folder);
}

TEST_F(BadNames, DirectoriesAndSpecialFilesAreRefusedWithoutHanging)
{
    const std::string folder = files.file("folder.wav");
    std::filesystem::create_directory(folder);
    const std::string fifo = files.file("fifo.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto open_other_end = other_end_opener(fifo);

    // A device is never read, since it is no file of sound; written, it takes what it is given, as
    // the host asked (the name has no extension: MP3, which a WAV input cannot be joined into).
    const name_results device{PHONE_ERROR_FAILED, PHONE_OK, PHONE_ERROR_FAILED, PHONE_ERROR_FAILED};
    const struct {
        std::string path;
        name_results expected;
    } cases[] = {{folder, all_refused}, {"/dev/null", device}, {"/dev/zero", device}, {fifo, all_refused}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        expect_results(utf16(c.path), c.expected, open_other_end);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// Files that name other files are not taken for sound: an FFmpeg concat list naming a FIFO, whose
// open would wait forever for a writer, or naming a sound file, and an HLS playlist naming one,
// are refused as a playback and as an input of a joining. A recording or a joining into a name
// whose container writes segment files beside it (".m3u8", ".mpd") is refused and creates nothing.
TEST_F(BadNames, FilesThatNameOtherFilesAreNeitherReadNorWritten)
{
    const std::string fifo = files.file("ff");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto open_other_end = other_end_opener(fifo);
    const std::string lists[][2] = {
        {"concat-fifo.wav", "ffconcat version 1.0\nfile ff\n"},
        {"concat-sound.wav", "ffconcat version 1.0\nfile good.wav\n"},
        {"playlist.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.5,\ngood.wav\n#EXT-X-ENDLIST\n"},
    };
    const std::u16string output = utf16(files.file("joined.wav"));
    for (const auto &[name, text] : lists) {
        SCOPED_TRACE(name);
        std::ofstream(files.file(name)) << text;
        const std::u16string list = utf16(files.file(name));
        int32_t error = 12345;
        PhonePlayer player = bounded([&] { return PhoneOpenSoundFile(list.c_str(), 0, &error, play_window); },
                                     open_other_end);
        EXPECT_EQ(player, nullptr);
        EXPECT_EQ(error, PHONE_ERROR_FAILED);
        EXPECT_EQ(module_state(), phone_state::idle);
        const char16_t *inputs[] = {list.c_str()};
        EXPECT_EQ(bounded([&] { return PhoneAudioCat(output.c_str(), inputs, 1); }, open_other_end), -1);
        EXPECT_FALSE(std::filesystem::exists(files.file("joined.wav")));
    }

    const std::set<std::string> before = entries();
    const std::u16string good = utf16(good_input);
    for (const char *name : {"rec.m3u8", "rec.mpd"}) {
        SCOPED_TRACE(name);
        const std::u16string target = utf16(files.file(name));
        int32_t error = 12345;
        EXPECT_EQ(PhoneRecordFile(target.c_str(), 8000, 1, 0, &error), nullptr);
        EXPECT_EQ(error, PHONE_ERROR_FAILED);
        EXPECT_EQ(module_state(), phone_state::idle);
        const char16_t *inputs[] = {good.c_str()};
        EXPECT_EQ(PhoneAudioCat(target.c_str(), inputs, 1), -1);
    }
    EXPECT_EQ(entries(), before);
}

// Tests run as root, whom no permission stops: a child process gives up root first. It reports
// each check that fails on its standard error, and exits with their number.
TEST(BadNamesWithoutPermission, FilesThatMayNotBeReadOrWrittenAreRefused)
{
    constexpr uid_t nobody = 65534;
    temp_dir files;
    virtual_system sound;
    // The child's own virtual directory, which it may use.
    const std::string virtual_dir = files.file("virtual");
    std::filesystem::create_directory(virtual_dir);
    ASSERT_EQ(chown(virtual_dir.c_str(), nobody, nobody), 0);
    std::filesystem::permissions(files.path(), std::filesystem::perms::all & ~std::filesystem::perms::others_write &
                                                    ~std::filesystem::perms::group_write);
    const std::string readable = files.file("readable.wav"), unreadable = files.file("unreadable.wav");
    write_wav(readable, noise_wav(0.5, 8000, 1));
    write_wav(unreadable, noise_wav(0.5, 8000, 1));
    ASSERT_EQ(chmod(unreadable.c_str(), 0600), 0);
    const std::string closed_folder = files.file("closed"), open_folder = files.file("open");
    std::filesystem::create_directory(closed_folder);
    std::filesystem::create_directory(open_folder);
    ASSERT_EQ(chown(open_folder.c_str(), nobody, nobody), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failures = 0;
        const auto check = [&failures](bool holds, const char *what) {
            if (!holds) {
                fprintf(stderr, "failed: %s\n", what);
                ++failures;
            }
        };
        setenv("PHONEAUD_VIRTUAL_DIR", virtual_dir.c_str(), 1);
        if (setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(100);
        check(InitPhoneAudModule(nullptr) == 1 && PhoneSetDeviceProp(u"HOLTEK USB PHONE") == PHONE_OK, "the module");
        int32_t error = 0;
        PhonePlayer player = PhoneOpenSoundFile(utf16(readable).c_str(), 0, &error, nullptr);
        check(player && error == PHONE_OK, "a readable file opens");
        PhoneStopPlay(player);
        check(!PhoneOpenSoundFile(utf16(unreadable).c_str(), 0, &error, nullptr) && error == PHONE_ERROR_FAILED,
              "an unreadable file is refused");
        PhoneRecorder recorder = PhoneRecordFile(utf16(open_folder + "/call.wav").c_str(), 8000, 1, 0, &error);
        check(recorder != nullptr, "a recording starts in a folder it may write");
        PhoneStopRecord(recorder);
        check(!PhoneRecordFile(utf16(closed_folder + "/call.wav").c_str(), 8000, 1, 0, &error) &&
                  error == PHONE_ERROR_FAILED,
              "a recording in a folder it may not write is refused");
        const std::u16string readable_name = utf16(readable), unreadable_name = utf16(unreadable);
        const char16_t *good[] = {readable_name.c_str()}, *bad[] = {unreadable_name.c_str()};
        check(PhoneAudioCat(utf16(open_folder + "/joined.wav").c_str(), good, 1) == 1, "a joining it may make");
        check(PhoneAudioCat(utf16(open_folder + "/refused.wav").c_str(), bad, 1) == PHONE_ERROR_FAILED,
              "a joining of an unreadable file");
        check(PhoneAudioCat(utf16(closed_folder + "/joined.wav").c_str(), good, 1) == PHONE_ERROR_FAILED,
              "a joining into a folder it may not write");
        UninitPhoneAudModule();
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's output above";
    EXPECT_TRUE(std::filesystem::is_empty(closed_folder));
    EXPECT_FALSE(std::filesystem::exists(open_folder + "/refused.wav"));
}

} // namespace
