/*
 * Creates a window whose procedure records the library's messages in a vector, and runs the
 * thread's message loop until a condition holds or a time limit passes. The window's user data
 * holds the object's address, which is how the static procedure finds the vector to append to.
 * Posted messages reach that vector only while pump_until dispatches them; wait_for and pump_for
 * are built on it. Windows ties a window and its queue to the creating thread, so construct, pump
 * and destroy on the same one.
 */
#include "host_window.h"

#include "phoneaud/phoneaud.h"

namespace {

constexpr wchar_t class_name[] = L"phoneaud test host";

void register_class()
{
    // The static's initializer runs once per process, however many hosts are made; registering the
    // same class name again would fail.
    static const ATOM registered = [] {
        WNDCLASSW window_class{};
        window_class.lpszClassName = class_name;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpfnWndProc = DefWindowProcW; // replaced per window, which keeps its object
        return RegisterClassW(&window_class);
    }();
    (void)registered;
}

} // namespace

host_window::host_window()
{
    register_class();
    window_ = CreateWindowExW(0, class_name, L"phoneaud test host", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              320, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_) {
        // The address goes in before the procedure that reads it. Messages sent during creation
        // have already gone to DefWindowProcW.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&host_window::procedure));
    }
}

host_window::~host_window()
{
    if (window_)
        DestroyWindow(window_);
}

LRESULT CALLBACK host_window::procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param)
{
    auto *self = reinterpret_cast<host_window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message >= WM_PHONE_VOLUME && message <= WM_PHONE_MUTED) {
        self->received_.push_back({message, w_param, l_param, std::chrono::steady_clock::now()});
        return 0;
    }
    return DefWindowProcW(window, message, w_param, l_param);
}

bool host_window::pump_until(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Tested after the queue is drained and before the deadline, so even a zero limit handles
        // what is already queued.
        if (done())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Sleeps at most 50 ms at a time, so a condition that changes without any message is still
        // noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count() < 50 ? left.count() : 50),
                                  QS_ALLINPUT);
    }
}

void host_window::pump_for(std::chrono::milliseconds length)
{
    pump_until([] { return false; }, length);
}

std::optional<host_message> host_window::wait_for(UINT message, std::chrono::milliseconds limit, size_t skip)
{
    std::optional<host_message> found;
    pump_until(
        [&] {
            // `skip` counts received messages of every kind, not just this one: passing an earlier
            // received().size() accepts only newer arrivals.
            for (size_t i = skip; i < received_.size() && !found; ++i)
                if (received_[i].message == message)
                    found = received_[i];
            return found.has_value();
        },
        limit);
    return found;
}

size_t host_window::count(UINT message) const
{
    size_t n = 0;
    for (const host_message &m : received_)
        n += m.message == message;
    return n;
}
