/*
 * Asks the library for the keypad's nodes as one newline-separated text, splits it, and tries to
 * open each node, keeping the system's reason where that fails.
 */
#include "keypad_nodes.h"

#include "phoneaud/phoneaud.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::vector<keypad_node> handset_keypad_nodes()
{
    char names[1024];
    std::vector<keypad_node> nodes;
    if (PhoneGetKeypadNodes(names, sizeof names) <= 0)
        return nodes;
    // Stops at the terminator, so a last name with or without a newline works alike.
    for (const char *start = names; *start;) {
        const char *end = std::strchr(start, '\n');
        keypad_node node{end ? std::string(start, end) : std::string(start), {}};
        const int fd = open(node.node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            node.refusal = std::strerror(errno);
        else
            close(fd);
        nodes.push_back(std::move(node));
        start = end ? end + 1 : start + std::strlen(start);
    }
    return nodes;
}
