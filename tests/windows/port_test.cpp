// The Win32 platform part under Wine: threads with their system priorities, critical sections,
// auto-reset events, the wake signal, the log's files, the library's file-system questions on UTF-8 names,
// WCHAR names, and posting to real windows.
#include "port/event.h"
#include "port/file.h"
#include "port/log_file.h"
#include "port/message_window.h"
#include "port/mutex.h"
#include "port/path.h"
#include "port/text.h"
#include "port/thread.h"
#include "port/wake_fd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>

#include <windows.h>

namespace {

// A folder of its own under the temporary folder, removed with what it holds.
class scratch_folder {
public:
    scratch_folder()
    {
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, base);
        // GetTempPathW's result ends in a backslash, so the folder's name follows directly. The
        // process id and tick count keep separate runs apart.
        path_ = std::wstring(base) + L"phoneaud-port-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount64());
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~scratch_folder()
    {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            // The search also yields "." and "..", on which DeleteFileW fails harmlessly. It
            // deletes files only, so a test that made a subfolder here would leave the whole
            // folder behind, as RemoveDirectoryW needs it empty.
            do
                DeleteFileW((path_ + L"\\" + found.cFileName).c_str());
            while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(path_.c_str());
    }
    // An empty leaf gives the folder's own path with a trailing backslash; the tests use that to
    // pass a folder where a file is expected.
    std::wstring wide(const wchar_t *leaf) const { return path_ + L"\\" + leaf; }
    // The UTF-8 name the library takes.
    std::string utf8(const wchar_t *leaf) const
    {
        const std::wstring name = wide(leaf);
        // A length of -1 makes the conversion count the terminator too, so the string is sized one
        // byte too long and pop_back drops that zero afterwards.
        std::string out(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
        out.pop_back();
        return out;
    }

private:
    std::wstring path_;
};

// Returns void because ASSERT_NE needs it to. A failed assertion leaves only this helper; the
// calling test is marked failed but runs on.
void write_file(const std::wstring &name, const char *text)
{
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(file);
}

// Gives at most the first 256 bytes, and "<missing>" for any failure to open, so expected contents
// must be short and must differ from that marker.
std::string read_file(const std::wstring &name)
{
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buffer[256];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
}

struct thread_probe {
    // No priority in the table below equals -100, so a routine that never stored its result cannot
    // pass by chance.
    std::atomic<int> priority{-100};
    std::atomic<DWORD> id{0};
    // The event lives as long as the probe, so a test has to wait for the thread's signal before
    // the probe goes out of scope.
    zv_event done = zv_event_create();
    ~thread_probe() { zv_event_destroy(done); }
};

TEST(WindowsThreads, EachLevelGivesItsSystemPriorityBeforeTheRoutineRuns)
{
    // The levels do not map in a steady order: 0 and 8 both give the highest priority, 2 is below
    // normal while 5 is normal, and 10 is time critical. Values outside the range, -1 and 11, are
    // expected to fall back to normal.
    const struct {
        int level;
        int system_priority;
    } cases[] = {
        {0, THREAD_PRIORITY_HIGHEST},       {1, THREAD_PRIORITY_ABOVE_NORMAL}, {2, THREAD_PRIORITY_BELOW_NORMAL},
        {3, THREAD_PRIORITY_LOWEST},        {5, THREAD_PRIORITY_NORMAL},       {8, THREAD_PRIORITY_HIGHEST},
        {10, THREAD_PRIORITY_TIME_CRITICAL}, {-1, THREAD_PRIORITY_NORMAL},      {11, THREAD_PRIORITY_NORMAL},
    };
    for (const auto &c : cases) {
        thread_probe probe;
        const uint32_t id = zv_thread_create(0, c.level, [](void *arg) {
            auto *p = static_cast<thread_probe *>(arg);
            // Read as the routine's first act, so a priority applied only after the thread had
            // started could show up here as a wrong value.
            p->priority = GetThreadPriority(GetCurrentThread());
            p->id = GetCurrentThreadId();
            // Signalled after both stores, so the test reads finished values once its wait
            // returns.
            zv_event_set(p->done);
        }, &probe);
        ASSERT_NE(id, 0u) << "level " << c.level;
        ASSERT_EQ(zv_event_wait(probe.done, nullptr, 5000), ZV_WAIT_SIGNALED) << "level " << c.level;
        EXPECT_EQ(probe.priority.load(), c.system_priority) << "level " << c.level;
        EXPECT_EQ(probe.id.load(), id) << "the identifier is the system's";
    }
}

TEST(WindowsLocks, AreReentrantAndRefuseTheAbsentLock)
{
    EXPECT_EQ(zv_mutex_lock(nullptr), -1);
    EXPECT_EQ(zv_mutex_unlock(nullptr), -1);
    const zv_unique_mutex lock;
    ASSERT_EQ(zv_mutex_lock(lock), 0);
    ASSERT_EQ(zv_mutex_lock(lock), 0);
    std::atomic<int> other_try{0};
    // The attempt needs a thread of its own: the lock is reentrant, so the thread holding it would
    // succeed whatever the count.
    const auto try_from_other_thread = [&] {
        thread_probe probe;
        // Lives on this stack frame and is used by the new thread; the wait below keeps the frame
        // alive until the thread has signalled.
        struct context { zv_mutex lock; std::atomic<int> *result; thread_probe *probe; } c{lock, &other_try, &probe};
        zv_thread_create(0, 1, [](void *arg) {
            auto *c = static_cast<context *>(arg);
            *c->result = zv_mutex_try_lock(c->lock);
            // The thread that took the lock has to release it, since ownership belongs to a
            // thread. This also leaves the lock free for the next attempt.
            if (*c->result == 0)
                zv_mutex_unlock(c->lock);
            zv_event_set(c->probe->done);
        }, &c);
        EXPECT_EQ(zv_event_wait(probe.done, nullptr, 5000), ZV_WAIT_SIGNALED);
        return other_try.load();
    };
    // The count goes from 2 to 1, so the other thread gets -1; the second release brings it to 0
    // and the other thread gets 0.
    zv_mutex_unlock(lock);
    EXPECT_EQ(try_from_other_thread(), -1) << "taken twice, released once: still held";
    zv_mutex_unlock(lock);
    EXPECT_EQ(try_from_other_thread(), 0);
}

TEST(WindowsEvents, AutoResetWaitsKeepTheCallersLock)
{
    EXPECT_EQ(zv_event_wait(nullptr, nullptr, 10), ZV_WAIT_NO_EVENT);
    const zv_unique_event event;
    const zv_unique_mutex lock;
    ASSERT_NE(static_cast<zv_event>(event), nullptr);

    // Two signals before anyone waits satisfy exactly one wait.
    zv_event_set(event);
    zv_event_set(event);
    zv_mutex_lock(lock);
    EXPECT_EQ(zv_event_wait(event, lock, 1000), ZV_WAIT_SIGNALED);
    // The first wait used up the one signalled state that both sets had left, so this one runs its
    // full 50 ms.
    EXPECT_EQ(zv_event_wait(event, lock, 50), ZV_WAIT_TIMEOUT);
    // The lock is held again after either result: taking it once more and releasing twice works.
    EXPECT_EQ(zv_mutex_try_lock(lock), 0);
    zv_mutex_unlock(lock);
    zv_mutex_unlock(lock);

    // A negative time-out waits until a signal from another thread.
    zv_thread_create(0, 1, [](void *arg) {
        // The delay lets the main thread enter its wait first. The check below asks for only 50 of
        // these 100 ms, because the clock starts after the thread does and ticks coarsely.
        Sleep(100);
        zv_event_set(static_cast<zv_event>(arg));
    }, static_cast<zv_event>(event));
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(zv_event_wait(event, nullptr, -5), ZV_WAIT_SIGNALED);
    EXPECT_GE(GetTickCount64() - start, 50u);
}

// The wake signal stays raised from the first signal until it is drained, and ends a wait that
// another thread is in; a wait with nothing raised runs to its time-out.
TEST(WindowsWake, StaysRaisedUntilDrainedAndEndsAnothersWait)
{
    zv_wake_fd wake;
    ASSERT_TRUE(wake.valid());
    // A time-out of 0 asks for the present state without blocking.
    EXPECT_EQ(zv_wake_wait(wake, -1, 0), zv_wake_result::timed_out);
    EXPECT_FALSE(wake.drain());
    wake.signal();
    wake.signal();
    EXPECT_EQ(zv_wake_wait(wake, -1, 0), zv_wake_result::woken);
    // Unlike the auto-reset event, a successful wait does not consume the signal; only drain
    // lowers it, which is why this second wait also reports woken.
    EXPECT_EQ(zv_wake_wait(wake, -1, -1), zv_wake_result::woken) << "still raised";
    EXPECT_TRUE(wake.drain());
    EXPECT_FALSE(wake.drain()) << "two signals, one drain";
    const ULONGLONG before = GetTickCount64();
    EXPECT_EQ(zv_wake_wait(wake, -1, 100), zv_wake_result::timed_out);
    EXPECT_GE(GetTickCount64() - before, 90u);

    zv_thread_create(0, 1, [](void *arg) {
        Sleep(100);
        static_cast<const zv_wake_fd *>(arg)->signal();
    }, &wake);
    // The signal comes after about 100 ms, far inside the 10 seconds, so a timed-out result means
    // the waiting thread was not woken.
    EXPECT_EQ(zv_wake_wait(wake, -1, 10000), zv_wake_result::woken);
}

// The log's file takes each text at its end until it holds the limit, and a folder is no log.
TEST(WindowsLogFile, AppendsUpToItsLimitAndRefusesAFolder)
{
    const scratch_folder folder;
    const std::string log = folder.utf8(L"log.txt");
    std::string why;
    // The limit is compared with the size before the write. The file holds 0 bytes, then 6, both
    // below 10, so "second\n" goes in whole and makes 13; at 13 the third text is dropped, yet the
    // call still returns true.
    ASSERT_TRUE(zv_log_file_append(log.c_str(), "first\n", 10, why)) << why;
    ASSERT_TRUE(zv_log_file_append(log.c_str(), "second\n", 10, why)) << why;
    EXPECT_TRUE(zv_log_file_append(log.c_str(), "third\n", 10, why)) << "over the limit: dropped, not refused";
    EXPECT_EQ(read_file(folder.wide(L"log.txt")), "first\nsecond\n");
    EXPECT_FALSE(zv_log_file_append(folder.utf8(L"").c_str(), "x\n", 10, why));
    EXPECT_FALSE(why.empty());
}

TEST(WindowsFiles, FlagsChooseAccessAndCreation)
{
    const scratch_folder folder;
    const std::string name = folder.utf8(L"log.txt");
    EXPECT_EQ(zv_file_open(name.c_str(), ZV_FILE_OPEN_EXISTING | ZV_FILE_WRITE_ONLY), ZV_INVALID_FILE)
        << "0x42 opens an existing file only";
    EXPECT_EQ(zv_file_exists(name.c_str()), -1);

    // The eight old bytes are there to be lost: if truncation failed, the final read would show
    // the rest of them after "abc".
    write_file(folder.wide(L"log.txt"), "old text");
    zv_file file = zv_file_open(name.c_str(), ZV_FILE_CREATE_TRUNCATE | ZV_FILE_WRITE_ONLY);
    ASSERT_NE(file, ZV_INVALID_FILE);
    EXPECT_EQ(zv_file_tell(file), 0) << "0x12 empties the file";
    EXPECT_EQ(zv_file_write(file, "ab", 2), 2);
    // An origin of 3 lies outside the three usual ones, 0 to 2, and has to be refused without
    // moving the position from 2.
    EXPECT_EQ(zv_file_seek(file, 0, 3), -1);
    EXPECT_EQ(zv_file_tell(file), 2) << "a refused seek leaves the position";
    EXPECT_EQ(zv_file_close(file), 0);

    file = zv_file_open(name.c_str(), ZV_FILE_OPEN_EXISTING | ZV_FILE_APPEND);
    ASSERT_NE(file, ZV_INVALID_FILE);
    EXPECT_EQ(zv_file_tell(file), 2) << "0x08 starts at the end";
    EXPECT_EQ(zv_file_write(file, "c", 1), 1);
    zv_file_close(file);
    EXPECT_EQ(read_file(folder.wide(L"log.txt")), "abc");
    EXPECT_EQ(zv_file_exists(name.c_str()), 0);

    EXPECT_EQ(zv_file_close(ZV_INVALID_FILE), 0);
    // Handle 0 is refused too, in each call's own way: write reports 0 bytes and seek reports -1,
    // while closing the invalid handle above counts as success.
    EXPECT_EQ(zv_file_write(0, "x", 1), 0);
    EXPECT_EQ(zv_file_seek(0, 0, 2), -1);
}

TEST(WindowsPaths, UnicodeNamesAreFilesOfTheirOwn)
{
    const scratch_folder folder;
    // A hex escape takes in every hex digit that follows, so the character after each code has to
    // be something else; here it is a backslash or the dot.
    const wchar_t greek[] = L"\x03b7\x03c7\x03bf\x03c2.wav"; // ηχος.wav
    const std::string name = folder.utf8(greek);
    write_file(folder.wide(greek), "sound");

    zv_path_status status;
    ASSERT_EQ(zv_path_stat(name.c_str(), status), 0);
    EXPECT_TRUE(status.regular);
    EXPECT_FALSE(status.fifo);

    // The same file by another name (a hard link) is the same file; another file is not.
    ASSERT_TRUE(CreateHardLinkW(folder.wide(L"link.wav").c_str(), folder.wide(greek).c_str(), nullptr));
    write_file(folder.wide(L"other.wav"), "other");
    zv_path_status link, other;
    ASSERT_EQ(zv_path_stat(folder.utf8(L"link.wav").c_str(), link), 0);
    ASSERT_EQ(zv_path_stat(folder.utf8(L"other.wav").c_str(), other), 0);
    EXPECT_TRUE(zv_path_same_file(status, link));
    EXPECT_FALSE(zv_path_same_file(status, other));

    zv_path_status folder_status;
    ASSERT_EQ(zv_path_stat(folder.utf8(L"").c_str(), folder_status), 0);
    EXPECT_FALSE(folder_status.regular) << "a folder is not a regular file";
    EXPECT_EQ(zv_path_stat(folder.utf8(L"missing.wav").c_str(), other), -1);
    // errno has to be read straight after the failing call, before another call can change it.
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(zv_path_create_new(name.c_str(), -1), -1);
    EXPECT_EQ(errno, EEXIST);
    const std::string fresh = folder.utf8(L"\x4e2d\x6587.part"); // 中文.part
    ASSERT_EQ(zv_path_create_new(fresh.c_str(), -1), 0);
    // Opens with no sharing, so it also shows that zv_path_create_new kept no handle open on the
    // new file.
    write_file(folder.wide(L"\x4e2d\x6587.part"), "joined");
    // The target already exists and holds "sound"; afterwards its name gives "joined" and the
    // source name is gone.
    ASSERT_EQ(zv_path_replace(fresh.c_str(), name.c_str()), 0);
    EXPECT_EQ(read_file(folder.wide(greek)), "joined");
    EXPECT_EQ(read_file(folder.wide(L"\x4e2d\x6587.part")), "<missing>");
    EXPECT_EQ(zv_path_remove(name.c_str()), 0);
    EXPECT_EQ(read_file(folder.wide(greek)), "<missing>");
}

TEST(WindowsText, WideNamesBecomeUtf8)
{
    utf8_name converted;
    ASSERT_TRUE(utf16_to_utf8(L"\x03b7\x03c7\x03bf\x03c2.mp3", converted));
    // Each Greek letter takes two bytes: U+03B7 splits into 01110 and 110111, giving CE and B7.
    // The ASCII suffix stays as it is.
    EXPECT_STREQ(converted.text, "\xce\xb7\xcf\x87\xce\xbf\xcf\x82.mp3");
    const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    // D800 is the first half of a surrogate pair with no second half after it, so the text has no
    // UTF-8 form. The buffer still held the name converted above; the empty text shows that
    // failure clears it and leaves not even the leading "a".
    EXPECT_FALSE(utf16_to_utf8(lone_surrogate, converted));
    EXPECT_EQ(converted.text[0], '\0');
}

TEST(WindowsMessages, ArePostedToLiveWindowsOnly)
{
    // A message-only window of a system class needs no registration and is never shown. Nothing
    // dispatches here, so posted messages stay in this thread's queue until PeekMessageA takes
    // them.
    const HWND window = CreateWindowExA(0, "STATIC", "phoneaud test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(message_window_exists(window));
    EXPECT_FALSE(message_window_exists(nullptr));

    ASSERT_TRUE(message_window_post(window, WM_PHONE_VOLUME, 65535, 32768));
    ASSERT_TRUE(message_window_post(window, WM_PHONE_END, PHONE_END_COMPLETE, 1));
    MSG message;
    // PM_REMOVE takes the message off the queue, so the next peek finds the second one; posted
    // messages come out in the order they were posted.
    ASSERT_TRUE(PeekMessageA(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_PHONE_VOLUME));
    EXPECT_EQ(message.wParam, 65535u);
    EXPECT_EQ(message.lParam, 32768);
    ASSERT_TRUE(PeekMessageA(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_PHONE_END));
    EXPECT_EQ(message.lParam, 1);

    DestroyWindow(window);
    EXPECT_FALSE(message_window_exists(window));
    EXPECT_FALSE(message_window_post(window, WM_PHONE_END, 0, 1));
    // PostMessage itself takes a null window to mean the calling thread's own queue and can
    // succeed, so refusing null is a separate rule from refusing a destroyed window.
    EXPECT_FALSE(message_window_post(nullptr, WM_PHONE_END, 0, 1));
}

} // namespace
