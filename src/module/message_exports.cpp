// The message-window exports: how the host receives the library's notifications.
#include "port/message_window.h"

extern "C" {

PHONEAUD_EXPORT PhoneWindow PhoneCreateMessageWindow(void)
{
    return message_window_create();
}

PHONEAUD_EXPORT void PhoneDestroyMessageWindow(PhoneWindow window)
{
    message_window_destroy(window);
}

PHONEAUD_EXPORT int PhoneGetMessage(PhoneWindow window, PhoneMessage *message, int timeout_ms)
{
    return message_window_get(window, message, timeout_ms);
}

PHONEAUD_EXPORT int PhoneGetMessageFd(PhoneWindow window)
{
    return message_window_fd(window);
}

} // extern "C"
