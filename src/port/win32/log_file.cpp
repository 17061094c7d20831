// The log's file on Windows: opened for appending (FILE_APPEND_DATA writes at the end in one
// operation, as O_APPEND does), never a device or a folder. The name is the setting's, in the ANSI
// code page as the setting comes.
#include "port/log_file.h"

#include <windows.h>

bool zv_log_file_append(const char *path, const std::string &text, int64_t limit, std::string &why)
{
    const HANDLE file = path ? CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                             : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        why = "it cannot be opened (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        why = "it is not a regular file";
        CloseHandle(file);
        return false;
    }
    if (size.QuadPart < limit) {
        DWORD written = 0;
        // A failed or short write is not noticed: the log has no one to tell.
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    CloseHandle(file);
    return true;
}
