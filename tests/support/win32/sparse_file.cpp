#include "support/sparse_file.h"

#include <filesystem>

#include <windows.h>
#include <winioctl.h>

// Windows writes a file's new end as allocated zeros unless the file is marked sparse first, and
// MinGW's ftruncate (behind std::filesystem::resize_file) refuses a size beyond the disk's free
// space even then: the file is marked sparse and its end moved through the system's own calls.
bool grow_sparse(const std::string &path, uintmax_t size)
{
    const HANDLE file = CreateFileW(std::filesystem::path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool grown = DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) &&
                       SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return grown;
}
