// The sample exports that come with the library's interface.
#include "phoneaud/phoneaud.h"

extern "C" {
PHONEAUD_EXPORT int nTonrell = 0;

PHONEAUD_EXPORT int fnTonrell(void)
{
    return 42;
}
}

CTonrell::CTonrell() = default;

CTonrell &CTonrell::operator=(const CTonrell &)
{
    return *this;
}
