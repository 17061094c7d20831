// The library's version, as the build gives it.
#include "phoneaud/phoneaud.h"

extern "C" PHONEAUD_EXPORT const char *PhoneGetVersion(void)
{
    return PHONEAUD_LIBRARY_VERSION;
}
