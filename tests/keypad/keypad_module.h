// A module on the virtual handset with emulated USB input devices, for the keypad's tests: the
// host window, the keypad's messages in the order they came, and the keypad's open nodes.
#pragma once

#include "keypad/keypad.h"
#include "keypad/usb_input_testbed.h"
#include "module/keypad_route.h"
#include "module/module.h"
#include "phoneaud/phoneaud.h"
#include "support/virtual_system.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

struct keypad_message {
    uint32_t message;
    uintptr_t w_param;
    intptr_t l_param;
    bool operator==(const keypad_message &) const = default;
};

inline void PrintTo(const keypad_message &m, std::ostream *out)
{
    *out << (m.message == WM_PHONE_KEY ? "key " : m.message == WM_PHONE_HOOK ? "hook " : "message ") << "0x"
         << std::hex << m.w_param << std::dec << "/" << m.l_param;
}

inline keypad_message key_message(uintptr_t key, intptr_t pressed)
{
    return {WM_PHONE_KEY, key, pressed};
}
inline keypad_message hook_message(uintptr_t off_hook)
{
    return {WM_PHONE_HOOK, off_hook, 0};
}

struct KeypadModule : testing::Test {
    void TearDown() override
    {
        UninitPhoneAudModule();
        PhoneDestroyMessageWindow(host_window);
    }

    void start()
    {
        ASSERT_EQ(InitPhoneAudModule(host_window), 1);
        ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    }

    // The next WM_PHONE_KEY or WM_PHONE_HOOK on the host window; the volume and mute messages of
    // the idle checks are passed over. None when nothing came within `timeout`.
    std::optional<keypad_message> next_keypad_message(std::chrono::milliseconds timeout = generous_wait)
    {
        const auto deadline = clock_type::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
            PhoneMessage m{};
            if (PhoneGetMessage(host_window, &m, static_cast<int>(std::max<int64_t>(left.count(), 0))) != 1)
                return std::nullopt;
            if (m.message == WM_PHONE_KEY || m.message == WM_PHONE_HOOK)
                return keypad_message{m.message, m.wParam, m.lParam};
        }
    }

    // The next `count` keypad messages.
    std::vector<keypad_message> next_keypad_messages(size_t count)
    {
        std::vector<keypad_message> got;
        while (got.size() < count) {
            const auto m = next_keypad_message();
            if (!m)
                break;
            got.push_back(*m);
        }
        return got;
    }

    // The keypad messages that come until none has come for `quiet`.
    std::vector<keypad_message> keypad_messages_until_quiet(std::chrono::milliseconds quiet)
    {
        std::vector<keypad_message> got;
        while (const auto m = next_keypad_message(quiet))
            got.push_back(*m);
        return got;
    }

    static std::vector<std::string> open_nodes()
    {
        const auto module = module_current();
        if (!module)
            return {};
        const std::shared_ptr<keypad> pad = module_keypad(module.get());
        return pad ? keypad_nodes(*pad) : std::vector<std::string>{};
    }

    // The virtual system's variables are added to the environment before the testbed starts
    // GLib's thread, which reads the environment: an added variable may move it under that read.
    virtual_system sound;
    usb_input_testbed bed;
    PhoneWindow host_window = PhoneCreateMessageWindow();
};
