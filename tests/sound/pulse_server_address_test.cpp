// Where the server that libpulse names listens: the server strings libpulse accepts, each read as
// the local socket or the TCP port on the addresses that the library's stuck-server cut looks for.
#include "sound/pulse/pulse_server_address.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace {

struct address_case {
    const char *server;
    const char *local_path; // or null
    const char *address;    // the one network address expected (numeric), or null
    uint16_t port;
};

const address_case address_cases[] = {
    {"unix:/run/user/1000/pulse/native", "/run/user/1000/pulse/native", nullptr, 0},
    {"/tmp/pulse/native", "/tmp/pulse/native", nullptr, 0},
    {"{4d1e9ac2}unix:/tmp/pulse/native", "/tmp/pulse/native", nullptr, 0},
    {"tcp:127.0.0.1:4800", nullptr, "127.0.0.1", 4800},
    {"tcp4:127.0.0.1", nullptr, "127.0.0.1", 4713},
    {"127.0.0.1:4801", nullptr, "127.0.0.1", 4801},
    {"tcp6:[::1]:4802", nullptr, "::1", 4802},
    {"tcp6:[::1]", nullptr, "::1", 4713},
    {"tcp:::1", nullptr, "::1", 4713},
    {"{4d1e9ac2}tcp:127.0.0.1:4803", nullptr, "127.0.0.1", 4803},
};

std::string numeric(const server_network_address &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(address.ipv6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
    return text;
}

TEST(PulseServerAddress, EachFormOfTheServerStringNamesItsSocketOrItsPort)
{
    for (const address_case &expected : address_cases) {
        const server_endpoint endpoint = pulse_server_endpoint(expected.server);
        EXPECT_EQ(endpoint.local_path, expected.local_path ? expected.local_path : "") << expected.server;
        if (!expected.address) {
            EXPECT_TRUE(endpoint.network.empty()) << expected.server;
            continue;
        }
        ASSERT_EQ(endpoint.network.size(), 1u) << expected.server;
        EXPECT_EQ(numeric(endpoint.network[0]), expected.address) << expected.server;
        EXPECT_EQ(endpoint.network[0].port, expected.port) << expected.server;
    }
}

TEST(PulseServerAddress, AServerStringThatNamesNothingGivesNoEndpoint)
{
    for (const char *server : {"", "tcp:", "tcp:127.0.0.1:0", "tcp:127.0.0.1:70000", "tcp:127.0.0.1:47x3",
                               "tcp6:[::1", "tcp6:[::1]4713", "{unfinished"})
        EXPECT_TRUE(pulse_server_endpoint(server).empty()) << server;
}

} // namespace
