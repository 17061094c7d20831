/*
 * Answers questions about files and creates, replaces and removes them through the wide Windows
 * calls, for callers with UTF-8 names. A file's name goes through wide() first, and an empty
 * result counts as unusable, so it is never passed to the system. Status and resolved name both
 * come from a short-lived handle that asks for attributes only. Status and creation set errno when
 * they fail; replacing and removing only return -1.
 */
#include "port/path.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include <windows.h>

namespace {

// A UTF-8 name as UTF-16 for the wide functions; empty for a null name or one that is not UTF-8.
std::wstring wide(const char *name)
{
    if (!name)
        return {};
    // The length -1 makes the count include the terminating null: 0 means the conversion failed, 1
    // an empty name.
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (units <= 1)
        return {};
    std::wstring text(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, text.data(), units);
    // Drops the null that was converted too: "abc" gives 4 units and leaves 3.
    text.resize(static_cast<size_t>(units) - 1);
    return text;
}

std::string utf8(const wchar_t *text, int units)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, units, out.data(), bytes, nullptr, nullptr);
    return out;
}

int fail_with_system_error()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: errno = ENOENT; break;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: errno = EACCES; break;
    default: errno = EIO; break;
    }
    return -1;
}

// A handle on whatever is at `name` (a folder too), for its questions only.
HANDLE open_for_questions(const std::wstring &name)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened.
    return CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

int zv_path_stat(const char *name, zv_path_status &status)
{
    status = zv_path_status{};
    const std::wstring path = wide(name);
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    const HANDLE file = open_for_questions(path);
    if (file == INVALID_HANDLE_VALUE)
        return fail_with_system_error();
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info);
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    if (!known)
        return fail_with_system_error();
    // A folder's handle is of the disk type too, so the attribute has to tell them apart.
    status.regular = type == FILE_TYPE_DISK && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    status.fifo = type == FILE_TYPE_PIPE;
    status.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.volume = info.dwVolumeSerialNumber;
    status.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return 0;
}

// An index is unique only within its volume, so both must match. Two hard links to one file
// compare equal, but so do two cleared statuses: check zv_path_stat's result first.
bool zv_path_same_file(const zv_path_status &a, const zv_path_status &b)
{
    return a.volume == b.volume && a.index == b.index;
}

std::string zv_path_resolved(const char *name)
{
    const std::wstring path = wide(name);
    const HANDLE file = path.empty() ? INVALID_HANDLE_VALUE : open_for_questions(path);
    if (file == INVALID_HANDLE_VALUE)
        return name ? name : "";
    std::vector<wchar_t> final_name(MAX_PATH);
    DWORD units = GetFinalPathNameByHandleW(file, final_name.data(), static_cast<DWORD>(final_name.size()), 0);
    // A buffer that is too small yields the size needed, null included; success yields the length
    // without it, which is always below the buffer's size.
    if (units >= final_name.size()) {
        final_name.resize(units + 1);
        units = GetFinalPathNameByHandleW(file, final_name.data(), static_cast<DWORD>(final_name.size()), 0);
    }
    CloseHandle(file);
    if (units == 0 || units >= final_name.size())
        return name;
    // "\\?\C:\..." for a name on a drive: the drive's name is the one a user knows.
    const wchar_t *text = final_name.data();
    // "\\?\C:\a" has 8 units with the colon at index 5, and becomes "C:\a" with 4. A share's
    // "\\?\UNC\..." has N there and keeps its prefix.
    if (units > 6 && std::wstring_view(text, 4) == L"\\\\?\\" && text[5] == L':') {
        text += 4;
        units -= 4;
    }
    return utf8(text, static_cast<int>(units));
}

int zv_path_create_new(const char *name, int)
{
    const std::wstring path = wide(name);
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // CREATE_NEW fails on anything that is there, a link included.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail_with_system_error();
    CloseHandle(file);
    return 0;
}

// The write-through flag delays the return until the move is on disk. Copying is not allowed, so a
// move to another volume fails.
int zv_path_replace(const char *from, const char *to)
{
    const std::wstring source = wide(from), target = wide(to);
    return !source.empty() && !target.empty() &&
                   MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : -1;
}

int zv_path_remove(const char *name)
{
    const std::wstring path = wide(name);
    return !path.empty() && DeleteFileW(path.c_str()) ? 0 : -1;
}

std::string zv_runtime_dir(const char *leaf)
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD units = GetTempPathW(MAX_PATH + 1, folder);
    if (units == 0 || units > MAX_PATH)
        return std::string(".\\") + leaf;
    // GetTempPathW ends the folder with a backslash, so the leaf follows directly.
    return utf8(folder, static_cast<int>(units)) + leaf;
}
