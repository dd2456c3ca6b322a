/*
 * Checks Sha256 in two ways: fixed inputs against their expected hex digests, and a long input
 * hashed in uneven pieces against the same bytes hashed in one update. The second check shows that
 * update keeps partial blocks between calls, so where the input is split does not change the
 * result.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace trelvo {
namespace {

// One update with the whole input and then hex_digest; the piecewise test uses this as its
// reference result.
std::string digest_of(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(digest_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million bytes fill many 64-byte blocks, so this checks the block loop and the length
    // count, not just the padding of one block.
    EXPECT_EQ(digest_of(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PiecesHashLikeTheWhole) {
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7 + i / 251));
    Sha256 hash;
    // Uneven pieces, an empty one among them, across block boundaries.
    size_t sizes[] = {1, 63, 0, 64, 65, 4096, 65536};
    size_t pos = 0;
    for (size_t i = 0; pos < bytes.size(); ++i) {
        // The min cuts the last piece to what is left, so the loop ends exactly at the input's
        // end.
        size_t n = std::min(sizes[i % std::size(sizes)], bytes.size() - pos);
        hash.update(std::string_view(bytes).substr(pos, n));
        pos += n;
    }
    EXPECT_EQ(hash.hex_digest(), digest_of(bytes));
}

}  // namespace
}  // namespace trelvo
