// phoneaud keys: prints the handset's keys and hook changes as they come, until Ctrl-C.
#include "commands.h"
#include "keypad_nodes.h"
#include "safe_text.h"
#include "stop_signals.h"
#include "terminal.h"
#include "tool.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The keypad's nodes, separated by ", "; empty for none.
std::string nodes_text(const std::vector<keypad_node> &nodes)
{
    std::string text;
    for (const keypad_node &node : nodes)
        text += (text.empty() ? "" : ", ") + shown_text(node.node);
    return text;
}

} // namespace

int run_keys(const common_options &options)
{
    take_over_stop_signals();
    return with_module(options, "keys", [&](module_session &session) {
        // The hook state the keypad told when it was found is the first message printed.
        const std::string nodes = nodes_text(handset_keypad_nodes());
        return print_messages_until_stopped(session, options.json, true, [&nodes] {
            if (PhoneGetHookState() < 0) {
                report_notice(nodes.empty() ? "keys: the handset's keypad is not found; waiting for it"
                                            : "keys: the handset's keypad " + nodes +
                                                  " cannot be read (see phoneaud devices); waiting for it");
            } else if (!quiet()) {
                std::fprintf(stderr, "Reading the handset's keypad %s; Ctrl-C stops.\n", nodes.c_str());
            }
        });
    });
}
