// A teardown while the keypad's keys keep coming: it ends within its bound, nothing is posted
// after it, and the next context reads the keypad again.
#include "keypad/keypad_module.h"

#include "support/text_file.h"

#include <linux/input.h>

#include <dirent.h>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;

// The threads of this process but GLib's "gmain", which umockdev's testbed starts when it first
// needs it.
int threads_but_glibs()
{
    int count = 0;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                count += read_text_file(std::string("/proc/self/task/") + entry->d_name + "/comm") != "gmain\n";
        closedir(tasks);
    }
    return count;
}

// Presses written in one go while a teardown runs. The node is a pseudo-terminal whose 4096
// bytes must never fill (a full one cuts an event in two, which a kernel's event node never
// does), so a burst stays below them even when nobody reads it.
constexpr int burst_presses = 25;
static_assert(burst_presses * 2 * 3 * sizeof(input_event) < 4096);

TEST_F(KeypadModule, UninitWhileKeysArriveEndsTheKeypadWithinItsBound)
{
    bed.add(usb_fixture::handset);
    const int threads_before = threads_but_glibs();
    for (int round = 0; round < 5; ++round) {
        start();
        // What the last round's keypad left unread comes first; the node is empty after it.
        while (next_keypad_message(milliseconds(200))) {
        }

        std::thread typist([this] {
            for (int i = 0; i < burst_presses; ++i)
                bed.press(handset_node, KEY_NUMERIC_5);
        });
        size_t keys = 0;
        while (keys < 4) {
            const auto m = next_keypad_message();
            if (!m)
                break;
            keys += m->message == WM_PHONE_KEY;
        }
        const auto before = clock_type::now();
        UninitPhoneAudModule();
        const auto took = clock_type::now() - before;
        typist.join();
        ASSERT_EQ(keys, 4u) << "round " << round;
        EXPECT_LT(took, std::chrono::seconds(2)) << "round " << round;

        // What was posted before the teardown is taken; after it nothing comes.
        PhoneMessage m{};
        while (PhoneGetMessage(host_window, &m, 0) == 1) {
        }
        EXPECT_EQ(PhoneGetMessage(host_window, &m, 200), 0) << "round " << round;
    }
    EXPECT_TRUE(eventually([&] { return threads_but_glibs() <= threads_before; }))
        << "the keypad's and the monitor's threads have ended";
}

} // namespace
