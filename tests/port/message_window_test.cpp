// Message windows: order, bounds, the readiness descriptor and waiting readers.
#include "port/message_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <thread>

namespace {

// A time-out of 0 makes this a look, not a wait. The POLLIN bit is tested as well because poll
// also counts a descriptor that only reports an error.
bool fd_readable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

class MessageWindow : public testing::Test {
protected:
    void SetUp() override { window_ = message_window_create(); }
    void TearDown() override { message_window_destroy(window_); }
    PhoneWindow window_ = nullptr;
};

} // namespace

TEST_F(MessageWindow, DeliversInOrderOfPosting)
{
    ASSERT_TRUE(message_window_exists(window_));
    // The index is made signed before it is negated, since negating a uint32_t would wrap: 3 has
    // to arrive as -3, which also shows that lParam keeps its sign.
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_TRUE(message_window_post(window_, WM_PHONE_VOLUME, i, -static_cast<intptr_t>(i)));
    for (uint32_t i = 0; i < 5; ++i) {
        PhoneMessage message{};
        ASSERT_EQ(message_window_get(window_, &message, 0), 1);
        EXPECT_EQ(message.message, static_cast<uint32_t>(WM_PHONE_VOLUME));
        EXPECT_EQ(message.wParam, i);
        EXPECT_EQ(message.lParam, -static_cast<intptr_t>(i));
    }
    PhoneMessage message{};
    // With a time-out of 0 an empty queue answers 0 at once, which tells it apart from the -1 of a
    // window that is gone.
    EXPECT_EQ(message_window_get(window_, &message, 0), 0);
}

TEST_F(MessageWindow, DescriptorIsReadableExactlyWhileMessagesWait)
{
    const int fd = message_window_fd(window_);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(fd_readable(fd));
    // Two messages, because taking the first must not clear the descriptor: a caller that polls
    // and takes one message at a time would otherwise never learn of the second.
    message_window_post(window_, WM_PHONE_END, 0, 1);
    message_window_post(window_, WM_PHONE_MUTED, 0, 0);
    EXPECT_TRUE(fd_readable(fd));
    PhoneMessage message{};
    ASSERT_EQ(message_window_get(window_, &message, 0), 1);
    EXPECT_TRUE(fd_readable(fd)) << "one message still waits";
    ASSERT_EQ(message_window_get(window_, &message, 0), 1);
    EXPECT_FALSE(fd_readable(fd));
}

TEST_F(MessageWindow, QueueHoldsTenThousandAndDropsBeyond)
{
    for (size_t i = 0; i < message_window_capacity; ++i)
        ASSERT_TRUE(message_window_post(window_, WM_PHONE_VOLUME, i, 0));
    // The post that finds the queue full is the one refused. The older messages stay, so the last
    // one taken below carries message_window_capacity - 1 and not 99999.
    EXPECT_FALSE(message_window_post(window_, WM_PHONE_VOLUME, 99999, 0));
    PhoneMessage message{};
    size_t taken = 0;
    uintptr_t last = 0;
    while (message_window_get(window_, &message, 0) == 1) {
        last = message.wParam;
        ++taken;
    }
    EXPECT_EQ(taken, message_window_capacity);
    EXPECT_EQ(last, message_window_capacity - 1);
}

TEST_F(MessageWindow, WaitingReaderIsWokenByAPost)
{
    PhoneMessage message{};
    std::thread poster([this] {
        // The pause lets the reader block first. Should the reader be late, the message waits in
        // the queue and the result is the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        message_window_post(window_, WM_PHONE_END, 0, 1);
    });
    EXPECT_EQ(message_window_get(window_, &message, -1), 1);
    EXPECT_EQ(message.message, static_cast<uint32_t>(WM_PHONE_END));
    poster.join();
}

TEST_F(MessageWindow, TimedWaitReturnsZeroWhenNothingComes)
{
    PhoneMessage message{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(message_window_get(window_, &message, 80), 0);
    // Five milliseconds of slack for timer rounding; only returning too early is a failure, as a
    // busy machine may return late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(75));
}

TEST(MessageWindowLifetime, DestroyWakesAWaitingReaderAndDropsLaterPosts)
{
    PhoneWindow window = message_window_create();
    // Starts at 1, the result for a delivered message, so a reader that never stored its result
    // cannot pass for one that got -1.
    std::atomic<int> result{1};
    std::thread reader([&] {
        PhoneMessage message{};
        result = message_window_get(window, &message, -1);
    });
    // Gives the reader time to block. If it comes only after the destroy it gets -1 too, so the
    // outcome does not hang on the timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    message_window_destroy(window);
    reader.join();
    EXPECT_EQ(result, -1);
    // The old handle is still passed around after the destroy, and every call has to recognise it
    // as gone.
    EXPECT_FALSE(message_window_exists(window));
    EXPECT_FALSE(message_window_post(window, WM_PHONE_END, 0, 1));
    EXPECT_EQ(message_window_fd(window), -1);
    PhoneMessage message{};
    EXPECT_EQ(message_window_get(window, &message, 0), -1);
}

TEST(MessageWindowLifetime, ValuesThatAreNotWindowsAreRefused)
{
    // Points at no window, so the calls must refuse it by its value alone; reading through it
    // could crash the test.
    PhoneWindow made_up = reinterpret_cast<PhoneWindow>(static_cast<uintptr_t>(0xdeadbeef));
    PhoneMessage message{};
    EXPECT_FALSE(message_window_exists(nullptr));
    EXPECT_FALSE(message_window_exists(made_up));
    EXPECT_FALSE(message_window_post(made_up, WM_PHONE_END, 0, 1));
    EXPECT_EQ(message_window_get(made_up, &message, 0), -1);
    EXPECT_EQ(message_window_fd(made_up), -1);
    PhoneWindow window = message_window_create();
    // The window is live here: it is the null message that is refused, with -1 and not the 0 of an
    // empty queue.
    EXPECT_EQ(message_window_get(window, nullptr, 0), -1);
    message_window_destroy(window);
    message_window_destroy(window); // a second destroy is ignored
}
