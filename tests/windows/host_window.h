// The test host's window: a hidden top-level window of its own class, on the test's thread, with
// the message loop a Windows host runs. What the library posts to it is kept in arrival order.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

struct host_message {
    UINT message;
    WPARAM w_param;
    LPARAM l_param;
    std::chrono::steady_clock::time_point arrived;
};

class host_window {
public:
    host_window();
    ~host_window();
    host_window(const host_window &) = delete;
    host_window &operator=(const host_window &) = delete;

    HWND handle() const { return window_; }
    // Every message of the library's range (WM_PHONE_VOLUME to WM_PHONE_MUTED) received so far.
    const std::vector<host_message> &received() const { return received_; }
    // Runs the message loop until `done` holds (true) or `limit` passed (false).
    bool pump_until(const std::function<bool()> &done, std::chrono::milliseconds limit);
    // Runs the message loop for `length`.
    void pump_for(std::chrono::milliseconds length);
    // Runs the message loop until a message `message` arrives after the first `skip` received.
    std::optional<host_message> wait_for(UINT message, std::chrono::milliseconds limit, size_t skip = 0);
    size_t count(UINT message) const;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param);

    HWND window_ = nullptr;
    std::vector<host_message> received_;
};
