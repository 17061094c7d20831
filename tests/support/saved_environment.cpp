/*
 * Copies the variables' values, keeping unset apart from empty, and writes them back on
 * destruction. scoped_variable relies on its saved_ member being initialised before the
 * constructor's body changes the variable.
 */
#include "support/saved_environment.h"

#include <cstdlib>

saved_environment::saved_environment(std::vector<std::string> names)
{
    for (std::string &name : names) {
        const char *value = std::getenv(name.c_str());
        saved_.emplace_back(std::move(name), value ? std::optional<std::string>(value) : std::nullopt);
    }
}

saved_environment::~saved_environment()
{
    for (const auto &[name, value] : saved_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

scoped_variable::scoped_variable(const char *name, const char *value) : saved_({name})
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}
