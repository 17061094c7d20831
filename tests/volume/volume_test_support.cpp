/*
 * Wraps each test in a module context: the window is created first because the module is given it,
 * and the destructor ends the module before destroying that window.
 */
#include "volume_test_support.h"

VolumeModuleTest::VolumeModuleTest() : window_(PhoneCreateMessageWindow())
{
    EXPECT_NE(window_, nullptr);
    EXPECT_EQ(InitPhoneAudModule(window_), 1);
}

VolumeModuleTest::~VolumeModuleTest()
{
    UninitPhoneAudModule();
    PhoneDestroyMessageWindow(window_);
}

std::optional<phone_state> VolumeModuleTest::state() const
{
    const auto module = module_current();
    return module ? std::optional(module->state.load()) : std::nullopt;
}

std::vector<PhoneMessage> VolumeModuleTest::take_messages(int timeout_ms)
{
    std::vector<PhoneMessage> messages;
    PhoneMessage message{};
    int wait_ms = timeout_ms;
    while (PhoneGetMessage(window_, &message, wait_ms) == 1) {
        messages.push_back(message);
        // Only the first message is waited for; the rest are taken if already queued.
        wait_ms = 0;
    }
    return messages;
}
