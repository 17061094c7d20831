// The library's version: that of the header it was built with.
#include "phoneaud/phoneaud.h"

extern "C" PHONEAUD_EXPORT const char *PhoneGetVersion(void)
{
    return PHONEAUD_VERSION_STRING;
}
