#include "media/join_output.h"

#include "port/path.h"

#include <cerrno>
#include <cstdio>
#include <random>

namespace {

bool is_an_input(const zv_path_status &output, const char *const *inputs, int count)
{
    for (int i = 0; i < count; ++i) {
        zv_path_status input;
        if (inputs[i] && zv_path_stat(inputs[i], input) == 0 && zv_path_same_file(output, input))
            return true;
    }
    return false;
}

// A new file of a name nobody else uses, beside `target` and hidden, with the rights a new file
// gets, or the existing target's. Empty when none can be made. Replacing a link's target keeps
// the link, as writing through it would: `target` is the name with links followed.
std::string create_beside(const std::string &target, const zv_path_status *existing)
{
    const size_t slash = target.find_last_of(zv_path_separators);
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        const std::string name = folder + "." + base + suffix + ".part";
        if (zv_path_create_new(name.c_str(), existing ? static_cast<int>(existing->permissions) : -1) == 0)
            return name;
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

} // namespace

bool join_output_begin(join_output &out, const char *output, const char *const *inputs, int count)
{
    out = join_output{};
    out.target = zv_path_resolved(output);
    zv_path_status status;
    const bool exists = zv_path_stat(out.target.c_str(), status) == 0;
    if (exists && !status.regular)
        return true; // a device or the like: nothing to replace
    out.is_an_input = exists && is_an_input(status, inputs, count);
    out.temporary = create_beside(out.target, exists ? &status : nullptr);
    // A file that is not an input is written in place where its folder takes no new file, and
    // where the new file would not be the existing one's owner's: put in its place, it would give
    // another user's file to the caller, and a sticky folder refuses that rename at the end. An
    // input may not be written in place.
    if (exists && !out.is_an_input && !out.temporary.empty()) {
        zv_path_status created;
        if (zv_path_stat(out.temporary.c_str(), created) != 0 || created.owner != status.owner ||
            created.group != status.group) {
            zv_path_remove(out.temporary.c_str());
            out.temporary.clear();
        }
    }
    return !out.temporary.empty() || !out.is_an_input;
}

const std::string &join_output_path(const join_output &out)
{
    return out.temporary.empty() ? out.target : out.temporary;
}

bool join_output_end(join_output &out, bool keep)
{
    if (out.temporary.empty())
        return true;
    const bool placed = keep && zv_path_replace(out.temporary.c_str(), out.target.c_str()) == 0;
    if (!placed)
        zv_path_remove(out.temporary.c_str());
    out.temporary.clear();
    return placed || !keep;
}
