// A C++ host built with Microsoft's ABI (clang in its MSVC mode, linked by lld-link against the
// shipped phoneaud.lib, no C runtime): it constructs and assigns the sample class through the
// decorated, __thiscall members the DLL exports under Microsoft's names, and calls the
// undecorated cdecl entries. Its exit code is 0 when every answer is right.
#include <phoneaud/phoneaud.h>

int main()
{
    CTonrell first;
    CTonrell second;
    CTonrell &assigned = (second = first);
    int wrong = 0;
    if (&assigned != &second)
        wrong |= 1; // the copy assignment returns its own object
    if (fnTonrell() != 42 || nTonrell != 0)
        wrong |= 2;
    if (GetVolumeMax() != 65535)
        wrong |= 4;
    if (SetAudMessageHandle(static_cast<HWND>(nullptr)) != nullptr)
        wrong |= 8; // no module context
    const WCHAR *no_inputs[] = {nullptr};
    if (PhoneAudioCat(L"joined.mp3", no_inputs, 0) != -1)
        wrong |= 16;
    return wrong;
}
