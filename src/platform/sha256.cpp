/*
 * Computes SHA-256 through OpenSSL's EVP interface. The constructor makes the context, update
 * feeds it, and hex_digest finishes it once. Any failure sets failed_, after which further calls
 * do nothing and the digest is empty.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

namespace trelvo {

void Sha256::Free::operator()(evp_md_ctx_st* ctx) const {
    EVP_MD_CTX_free(ctx);
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    failed_ = !ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (failed_ || bytes.empty()) return;
    failed_ = EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1;
}

std::string Sha256::hex_digest() {
    if (failed_) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    failed_ = true;  // the context is spent either way
    if (EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so the byte 0xa5 gives "a5".
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0f]);
    }
    return text;
}

}  // namespace trelvo
