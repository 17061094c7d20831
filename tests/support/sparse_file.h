// Grows a file to `size` bytes with zeros that take no disk: the test files that make a reader
// walk gigabytes of padding must not need gigabytes of free space. False when the file cannot
// grow so.
#pragma once

#include <cstdint>
#include <string>

bool grow_sparse(const std::string &path, uintmax_t size);
