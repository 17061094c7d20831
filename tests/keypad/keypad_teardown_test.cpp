// A teardown while the keypad's keys keep coming: it ends within its bound, nothing is posted
// after it, and the next context reads the keypad again.
#include "keypad/keypad_module.h"

#include "support/process_threads.h"

#include <linux/input-event-codes.h>

#include <atomic>
#include <thread>

namespace {

TEST_F(KeypadModule, UninitWhileKeysArriveEndsTheKeypadWithinItsBound)
{
    bed.add(usb_fixture::handset);
    const int threads_before = process_thread_count();
    std::atomic<bool> typing{true};
    std::thread typist([&] {
        // Keys as fast as the node takes them; a full node (nobody reads between the contexts)
        // holds the typist until it is read again or the test ends.
        while (typing.load())
            bed.press(handset_node, KEY_NUMERIC_5);
    });

    for (int round = 0; round < 5; ++round) {
        start();
        size_t keys = 0;
        while (keys < 20) {
            const auto m = next_keypad_message();
            ASSERT_TRUE(m) << "round " << round;
            keys += m->message == WM_PHONE_KEY;
        }
        const auto before = clock_type::now();
        UninitPhoneAudModule();
        EXPECT_LT(clock_type::now() - before, std::chrono::seconds(2)) << "round " << round;

        // What was posted before the teardown is taken; after it nothing comes.
        PhoneMessage m{};
        while (PhoneGetMessage(host_window, &m, 0) == 1) {
        }
        EXPECT_EQ(PhoneGetMessage(host_window, &m, 200), 0) << "round " << round;
    }
    typing.store(false);
    // The typist may wait on a full node: a last context reads it free.
    start();
    typist.join();
    UninitPhoneAudModule();
    EXPECT_TRUE(eventually([&] { return process_thread_count() <= threads_before + 1; }))
        << "the keypad's and the monitor's threads have ended";
}

} // namespace
