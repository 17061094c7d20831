/* A stand-in for the Windows SDK's windows.h, which this machine does not have: the two types
 * phoneaud.h takes from it, declared as the SDK declares them. Only for compiling the host of
 * msvc_host.cpp with Microsoft's ABI (clang in its MSVC mode); the program runs on Wine's DLLs. */
#pragma once
typedef struct HWND__ *HWND;
typedef wchar_t WCHAR;
