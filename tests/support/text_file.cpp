/*
 * Reads a file through stream buffer iterators in binary mode, so newlines and zero bytes stay as
 * they are.
 */
#include "support/text_file.h"

#include <fstream>
#include <iterator>

std::string read_text_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
