/*
 * Turns a libpulse server string into an endpoint by peeling it from the front: machine id, then a
 * local path, then a TCP prefix, and last host and port. A string that cannot be read gives a
 * default endpoint.
 */
#include "sound/pulse/pulse_server_address.h"

#include <cstdlib>

namespace {

constexpr uint16_t native_protocol_port = 4713;

// "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT"; a bare IPv6 address (more than one colon) is
// all host. False for a port that is not a number from 1 to 65535.
bool split_host_port(const std::string &text, std::string &host, uint16_t &port)
{
    port = native_protocol_port;
    std::string port_text;
    if (!text.empty() && text.front() == '[') {
        const size_t closing = text.find(']');
        if (closing == std::string::npos)
            return false;
        // For "[::1]:4000" the bracket closes at 4, so the host is the 3 characters from 1, "::1",
        // and the port text starts at 6.
        host = text.substr(1, closing - 1);
        if (closing + 1 < text.size()) {
            if (text[closing + 1] != ':')
                return false;
            port_text = text.substr(closing + 2);
        }
    } else if (const size_t colon = text.find(':'); colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
    } else {
        host = text;
    }
    // No port text, as in "box" or "box:", leaves the default port set at the top.
    if (port_text.empty())
        return !host.empty();
    char *end = nullptr;
    const long number = std::strtol(port_text.c_str(), &end, 10);
    // Trailing characters, as in "80x", fail here, and so does 70000; a number too long for strtol
    // comes back clamped and falls outside the range too.
    if (*end != '\0' || number < 1 || number > 65535)
        return false;
    port = static_cast<uint16_t>(number);
    return !host.empty();
}

} // namespace

server_endpoint pulse_server_endpoint(const std::string &server)
{
    std::string text = server;
    if (!text.empty() && text.front() == '{') {
        const size_t closing = text.find('}');
        // An unclosed brace leaves nothing, which ends as an empty host and a default endpoint.
        text = closing == std::string::npos ? std::string() : text.substr(closing + 1);
    }
    server_endpoint endpoint;
    if (text.rfind("unix:", 0) == 0) {
        endpoint.local_path = text.substr(5);
        return endpoint;
    }
    if (!text.empty() && text.front() == '/') {
        endpoint.local_path = text;
        return endpoint;
    }
    // The prefix must go before the split, which would otherwise take "tcp:box" for host "tcp"
    // with port "box".
    for (const char *prefix : {"tcp:", "tcp4:", "tcp6:"})
        if (text.rfind(prefix, 0) == 0) {
            text = text.substr(std::string(prefix).size());
            break;
        }
    std::string host;
    uint16_t port = 0;
    return split_host_port(text, host, port) ? network_server_endpoint(host, port) : endpoint;
}
