// The handset keypad's event nodes as the library finds them, and whether this user can read them.
#pragma once

#include <string>
#include <vector>

struct keypad_node {
    std::string node;    // "/dev/input/event7"
    std::string refusal; // why this user cannot read it; empty when it can
};

// Each node tried for reading as the library's keypad thread opens it.
std::vector<keypad_node> handset_keypad_nodes();
