// The sample class's two members as a host built with Microsoft's compiler calls them (the .def
// file exports these under its decorated names): `this` in ECX with the callee removing the
// arguments on x86 (__thiscall), and the object's address returned from the constructor too,
// which Microsoft's code may use in place of its own copy.
#include "phoneaud/phoneaud.h"

#include <new>

#if defined(__i386__)
#define PHONEAUD_MEMBER_CALL __thiscall
#else
#define PHONEAUD_MEMBER_CALL
#endif

extern "C" {
CTonrell *PHONEAUD_MEMBER_CALL phoneaud_ctonrell_construct(CTonrell *self);
CTonrell *PHONEAUD_MEMBER_CALL phoneaud_ctonrell_assign(CTonrell *self, const CTonrell *other);
}

CTonrell *PHONEAUD_MEMBER_CALL phoneaud_ctonrell_construct(CTonrell *self)
{
    return new (self) CTonrell;
}

CTonrell *PHONEAUD_MEMBER_CALL phoneaud_ctonrell_assign(CTonrell *self, const CTonrell *other)
{
    return &(*self = *other);
}
