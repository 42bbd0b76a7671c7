#include "platform/checksum.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarno_vesk::platform {
namespace {

// Known answers (FIPS 180-2, appendix B), taken whole and in pieces that cut the 64-byte blocks
// anywhere; a sum read halfway leaves the rest to be added.
TEST(Sha256, KnownAnswersInAnyPieces) {
    const std::string million_a(1000000, 'a');
    const struct {
        std::string text;
        const char* sum;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million_a, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 16));
        Sha256 whole;
        whole.update(c.text);
        EXPECT_EQ(whole.hex(), c.sum);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{65537}}) {
            Sha256 pieces;
            std::string halfway;
            for (std::size_t at = 0; at < c.text.size(); at += piece) {
                pieces.update(std::string_view(c.text).substr(at, piece));
                if (halfway.empty() && at >= c.text.size() / 2) halfway = pieces.hex();
            }
            EXPECT_EQ(pieces.hex(), c.sum) << piece;
            const Sha256 copy = pieces;
            EXPECT_EQ(copy.hex(), c.sum);
        }
    }
}

}  // namespace
}  // namespace tarno_vesk::platform
