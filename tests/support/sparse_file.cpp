#include "support/sparse_file.h"

#include <filesystem>
#include <system_error>

// A POSIX file grown past its end has a hole there: no block is written.
bool grow_sparse(const std::string &path, uintmax_t size)
{
    std::error_code error;
    std::filesystem::resize_file(path, size, error);
    return !error;
}
