// The reason for the calling thread's last failure, as the log would give it.
#include "phoneaud/phoneaud.h"
#include "port/last_error.h"

extern "C" PHONEAUD_EXPORT const char *PhoneGetLastError(void)
{
    return zv_last_error();
}
