/*
 * Tabulates address, load failure and network flag against the FailureCase that failure_case
 * chooses, and checks which cases retry_helps accepts. The parameterized suite runs one test per
 * Row. PrintTo makes a failing row print its address and flag instead of raw bytes. The rows
 * require several outcomes. An address that cannot work gives cannot_work whatever the failure.
 * This computer's server gives this_computer even with the network flag off. Any other address
 * with the flag off gives no_network. Secure-connection failures stay secure_connection even on a
 * private address.
 */
#include "page/failure_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarno_vesk {
namespace {

// network is the third argument to failure_case; the rows show it false where the computer has no
// network.
struct Row {
    std::string address;
    LoadFailure failure;
    bool network;
    FailureCase expected;
};

// Google Test finds this overload by argument-dependent lookup and uses it to print the parameter
// in failure messages.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.address << " network " << row.network;
}

class FailureCaseTable : public ::testing::TestWithParam<Row> {};

TEST_P(FailureCaseTable, TellsWhereTheTroubleIs) {
    const Row& row = GetParam();
    EXPECT_EQ(failure_case(row.address, row.failure, row.network), row.expected);
}

// Short aliases keep each row on one line.
constexpr auto refused = LoadFailure::refused;
constexpr auto unreachable = LoadFailure::unreachable;
constexpr auto not_found = LoadFailure::name_not_found;
constexpr auto timed_out = LoadFailure::timed_out;

// This computer's server is also recognized in other spellings: hex-dotted "0x7f.1", a single
// decimal number, IPv4-mapped IPv6, and 0.0.0.0. Local are 10/8, 172.16 to 172.31, 192.168,
// 169.254, fe80 and fd addresses, and single-label hosts. So are names ending in .local, .lan,
// .home.arpa or .internal, matched regardless of case and with or without a trailing dot. Just
// outside those ranges is internet: 172.32, 11.x, and a host that merely contains "local".
// Addresses without a scheme, non-http schemes, blocked ports and malformed hosts cannot work.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureCaseTable,
    ::testing::Values(
        // The shop's server on this computer needs no network.
        Row{"http://127.0.0.1:8080/app", refused, true, FailureCase::this_computer},
        Row{"http://127.0.0.1:8080/app", refused, false, FailureCase::this_computer},
        Row{"http://localhost/app", timed_out, false, FailureCase::this_computer},
        Row{"http://shop.localhost:3000/", refused, true, FailureCase::this_computer},
        Row{"http://[::1]:8080/", refused, true, FailureCase::this_computer},
        Row{"http://0x7f.1:8080/", refused, true, FailureCase::this_computer},  // 127.0.0.1
        Row{"http://2130706433/", refused, true, FailureCase::this_computer},   // 127.0.0.1
        Row{"http://[::ffff:127.0.0.1]/", refused, true, FailureCase::this_computer},
        Row{"http://0.0.0.0:8080/", refused, true, FailureCase::this_computer},
        // On the shop's own network.
        Row{"http://192.168.1.10:8080/app", refused, true, FailureCase::local_network},
        Row{"http://10.0.0.5/", timed_out, true, FailureCase::local_network},
        Row{"http://172.16.3.4/", unreachable, true, FailureCase::local_network},
        Row{"http://172.31.255.255/", unreachable, true, FailureCase::local_network},
        Row{"http://169.254.10.1/", unreachable, true, FailureCase::local_network},
        Row{"http://[fe80::1]/", unreachable, true, FailureCase::local_network},
        Row{"http://[fd12:3456::1]/", unreachable, true, FailureCase::local_network},
        Row{"http://[::ffff:192.168.1.2]/", refused, true, FailureCase::local_network},
        Row{"http://shop-server.local:8080/app", not_found, true, FailureCase::local_network},
        Row{"http://SHOP-Server.Local./app", not_found, true, FailureCase::local_network},
        Row{"http://server:8080/", not_found, true, FailureCase::local_network},
        Row{"http://anbar.lan/", not_found, true, FailureCase::local_network},
        Row{"http://shop.home.arpa/", not_found, true, FailureCase::local_network},
        Row{"http://accounts.internal/", refused, true, FailureCase::local_network},
        // No network at all, unless the server is on this computer.
        Row{"http://192.168.1.10:8080/app", refused, false, FailureCase::no_network},
        Row{"https://shop.example/app", not_found, false, FailureCase::no_network},
        // On the internet: near misses of the local ranges and names are the internet's.
        Row{"https://shop.example/app", refused, true, FailureCase::internet},
        Row{"https://shop.example/app", timed_out, true, FailureCase::internet},
        Row{"https://shop.example/app", not_found, true, FailureCase::internet},
        Row{"http://172.32.0.1/", unreachable, true, FailureCase::internet},
        Row{"http://11.0.0.1/", unreachable, true, FailureCase::internet},
        Row{"http://[2001:db8::1]/", unreachable, true, FailureCase::internet},
        Row{"https://local.example/", refused, true, FailureCase::internet},
        Row{"https://shop.localization.ir/", refused, true, FailureCase::internet},
        Row{"https://\u0641\u0631\u0648\u0634\u06AF\u0627\u0647.ir/", refused, true,
            FailureCase::internet},
        // A server that answers, but not over a connection to be trusted.
        Row{"https://shop.example/", LoadFailure::secure_connection, true,
            FailureCase::secure_connection},
        Row{"https://192.168.1.10/", LoadFailure::secure_connection, true,
            FailureCase::secure_connection},
        Row{"file:///home/shop/app/index.html", LoadFailure::missing_file, true,
            FailureCase::missing_file},
        // Addresses that can never work.
        Row{"shop.local:8080", LoadFailure::cannot_show, true, FailureCase::cannot_work},
        Row{"shop.local:8080", unreachable, true, FailureCase::cannot_work},
        Row{"ftp://shop.example/app", unreachable, true, FailureCase::cannot_work},
        Row{"http://127.0.0.1:9/app", LoadFailure::blocked_port, true, FailureCase::cannot_work},
        Row{"http://", unreachable, true, FailureCase::cannot_work},
        Row{"http://exa mple.com/", unreachable, true, FailureCase::cannot_work},
        Row{"http://[::1/", unreachable, true, FailureCase::cannot_work},
        Row{"https://shop.example/app", LoadFailure::cannot_show, true, FailureCase::cannot_work}));

// Each of the six listed cases may change by trying again; only an address that cannot work is
// held to stay broken.
TEST(FailureCase, OnlyAnAddressThatCannotWorkIsNotTriedAgain) {
    for (auto c :
         {FailureCase::no_network, FailureCase::this_computer, FailureCase::local_network,
          FailureCase::internet, FailureCase::secure_connection, FailureCase::missing_file}) {
        EXPECT_TRUE(retry_helps(c));
    }
    EXPECT_FALSE(retry_helps(FailureCase::cannot_work));
}

}  // namespace
}  // namespace tarno_vesk
