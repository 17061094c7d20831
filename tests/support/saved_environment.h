// Environment variables a test fixture changes, saved on construction and restored (set to their
// old values, or removed when they had none) on destruction.
//
//     const scoped_variable speed("PHONEAUD_VIRTUAL_SPEED", "20"); // nullptr removes it instead
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

class saved_environment {
public:
    explicit saved_environment(std::vector<std::string> names);
    ~saved_environment();
    saved_environment(const saved_environment &) = delete;
    saved_environment &operator=(const saved_environment &) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// One variable set to `value`, or removed when `value` is null, until the end of the scope.
class scoped_variable {
public:
    scoped_variable(const char *name, const char *value);

private:
    saved_environment saved_;
};
