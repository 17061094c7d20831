/*
 * Implements the file calls on Win32 handles, which are cast to and from zv_file with no record
 * beside them. Opening converts the name to UTF-16, turns the flag word into an access and
 * creation mode, and for append moves to the end. The other handle calls test is_open first, so a
 * zero or invalid handle does nothing and yields the call's failure value, except that closing it
 * returns 0.
 */
#include "port/file.h"

#include <windows.h>

namespace {

constexpr int wide_name_units = 512;

HANDLE handle_of(zv_file file)
{
    return reinterpret_cast<HANDLE>(file);
}

bool is_open(zv_file file)
{
    return file != 0 && file != ZV_INVALID_FILE;
}

// The name in the ANSI code page as UTF-16, into `wide`; false for a name that does not fit (it
// is refused rather than cut, which would name another file).
bool wide_name(const char *name, WCHAR (&wide)[wide_name_units])
{
    // The length of -1 converts the terminating zero too, so a name may take at most 511 units; a
    // longer one makes the call return 0.
    return name && MultiByteToWideChar(CP_ACP, 0, name, -1, wide, wide_name_units) > 0;
}

struct open_mode {
    DWORD access;
    DWORD creation;
};

// The access and creation mode of a zv_file_open flag word, in the table's order of precedence.
open_mode mode_for(unsigned flags)
{
    const unsigned access_bits = flags & (ZV_FILE_READ_ONLY | ZV_FILE_WRITE_ONLY | ZV_FILE_READ_WRITE | ZV_FILE_APPEND);
    constexpr DWORD read_write = GENERIC_READ | GENERIC_WRITE;
    if (flags == 0)
        return {GENERIC_READ, OPEN_EXISTING};
    // The order of the tests decides between combined flags: with ZV_FILE_OPEN_EXISTING, read-only
    // wins over append, and ZV_FILE_CREATE_TRUNCATE is not looked at.
    if (flags & ZV_FILE_OPEN_EXISTING) {
        if (flags & ZV_FILE_READ_ONLY)
            return {GENERIC_READ, OPEN_EXISTING};
        if (flags & (ZV_FILE_APPEND | ZV_FILE_READ_WRITE))
            return {read_write, OPEN_EXISTING};
        if (access_bits == ZV_FILE_WRITE_ONLY)
            return {GENERIC_WRITE, OPEN_EXISTING};
        // Reached when no access flag is given, which means both reading and writing.
        return {read_write, OPEN_EXISTING};
    }
    if (flags & ZV_FILE_CREATE_TRUNCATE)
        return {(flags & ZV_FILE_WRITE_ONLY) ? GENERIC_WRITE : read_write, CREATE_ALWAYS};
    if (flags & ZV_FILE_OPEN_ALWAYS)
        return {read_write, OPEN_ALWAYS};
    return {GENERIC_READ, OPEN_EXISTING};
}

} // namespace

zv_file zv_file_open(const char *name, unsigned flags)
{
    WCHAR wide[wide_name_units];
    if (!wide_name(name, wide))
        return ZV_INVALID_FILE;
    const open_mode mode = mode_for(flags);
    // The share mode of 0 keeps the file from being opened again until this handle is closed.
    const HANDLE file = CreateFileW(wide, mode.access, 0, nullptr, mode.creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ZV_INVALID_FILE;
    // INVALID_SET_FILE_POINTER can also be the low half of a real position, so only GetLastError
    // tells a failure. The move happens once, here: after a later seek, writes go wherever that
    // seek led.
    if ((flags & ZV_FILE_APPEND) && SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        CloseHandle(file);
        return ZV_INVALID_FILE;
    }
    return reinterpret_cast<zv_file>(file);
}

int zv_file_close(zv_file handle)
{
    if (is_open(handle))
        CloseHandle(handle_of(handle));
    return 0;
}

int zv_file_write(zv_file handle, const void *data, int size)
{
    DWORD written = 0;
    // A failed write and a refused argument both return 0, so the caller cannot tell them apart.
    if (!is_open(handle) || !data || size <= 0 ||
        !WriteFile(handle_of(handle), data, static_cast<DWORD>(size), &written, nullptr))
        return 0;
    return static_cast<int>(written);
}

int zv_file_seek(zv_file handle, int64_t offset, int whence)
{
    static constexpr DWORD methods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    if (!is_open(handle) || whence < 0 || whence > 2)
        return -1;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(handle_of(handle), distance, nullptr, methods[whence]) ? 0 : -1;
}

int64_t zv_file_tell(zv_file handle)
{
    LARGE_INTEGER zero{}, position{};
    // Moving by zero from the current position changes nothing and reports where it is.
    if (!is_open(handle) || !SetFilePointerEx(handle_of(handle), zero, &position, FILE_CURRENT))
        return -1;
    return position.QuadPart;
}

int zv_file_exists(const char *name)
{
    WCHAR wide[wide_name_units];
    // 0 means present, so the result must not be used as a truth value; a folder counts as present
    // too.
    return wide_name(name, wide) && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES ? 0 : -1;
}
