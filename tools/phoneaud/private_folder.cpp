#include "private_folder.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::string make_private_folder(const std::string &prefix)
{
    std::string base = "/tmp";
    for (const char *variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char *folder = std::getenv(variable);
        struct stat info {};
        if (folder && *folder == '/' && stat(folder, &info) == 0 && S_ISDIR(info.st_mode) && access(folder, W_OK) == 0) {
            base = folder;
            break;
        }
    }
    std::string name = base + "/" + prefix + "-XXXXXX";
    return mkdtemp(name.data()) ? name : std::string();
}
