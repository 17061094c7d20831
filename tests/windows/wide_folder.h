// A folder of a test's own under Windows' temporary folder, its files named by their wide names
// (and as the UTF-8 the library takes); removed with the files in it at the end.
#pragma once

#include "wide_text.h"

#include <atomic>
#include <set>
#include <string>

#include <windows.h>

class wide_folder {
public:
    wide_folder()
    {
        static std::atomic<unsigned> made{0};
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, base);
        path_ = std::wstring(base) + L"phoneaud-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(made++);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~wide_folder()
    {
        for (const std::wstring &name : names())
            DeleteFileW(file(name).c_str());
        RemoveDirectoryW(path_.c_str());
    }
    wide_folder(const wide_folder &) = delete;
    wide_folder &operator=(const wide_folder &) = delete;

    // The folder's own name (with its last separator) for an empty `name`.
    std::wstring file(const std::wstring &name) const { return path_ + L"\\" + name; }
    std::string utf8_file(const std::wstring &name) const { return utf8(file(name)); }
    // The files in it.
    std::set<std::wstring> names() const
    {
        std::set<std::wstring> found;
        WIN32_FIND_DATAW entry;
        const HANDLE search = FindFirstFileW(file(L"*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE)
            return found;
        do
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                found.insert(entry.cFileName);
        while (FindNextFileW(search, &entry));
        FindClose(search);
        return found;
    }

private:
    std::wstring path_;
};
