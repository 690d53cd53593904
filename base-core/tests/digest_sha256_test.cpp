// SHA-256 against the published test vectors, fed whole and in pieces.
#include <base_core/digest/sha256.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace digest_sha256_test {

// Checks the one-shot and the incremental SHA-256 against the same expected digests. Every message
// from vectors() is hashed whole, as hex and as raw bytes turned into hex, and then again through
// update calls that end in finish_hex. All three results must equal the digest in the table.
struct Vector {
    std::string message;
    std::string digest;
};

std::vector<Vector> vectors() {
    return {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
}

TEST(Sha256, MatchesThePublishedVectorsWholeAndInPieces) {
    for (const Vector& v : vectors()) {
        // The trace shows at most 16 characters and the size, which keeps the million-byte message
        // out of a failure report.
        SCOPED_TRACE(v.message.substr(0, 16) + " (" + std::to_string(v.message.size()) + ")");
        EXPECT_EQ(base_core::sha256_hex(v.message), v.digest);
        EXPECT_EQ(base_core::to_hex(base_core::sha256(v.message)), v.digest);
        // Pieces of odd sizes that straddle the 64-byte blocks.
        base_core::Sha256 digest;
        // 1000 is 15 blocks of 64 plus 40 bytes, so a partial block has to carry over between
        // updates. For the empty message the loop never runs, and finish_hex works without any
        // update.
        for (std::size_t offset = 0; offset < v.message.size(); offset += 1000) {
            digest.update(std::string_view(v.message).substr(offset, 1000));
            // An empty update between pieces must leave the running state unchanged.
            digest.update({});
        }
        EXPECT_EQ(digest.finish_hex(), v.digest);
    }
}

} // namespace digest_sha256_test
} // namespace
