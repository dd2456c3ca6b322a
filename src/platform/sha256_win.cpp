// SHA-256 through the system's CNG provider (BCrypt).
#include <windows.h>
// After windows.h:
#include <bcrypt.h>

#include <algorithm>

#include "platform/sha256.h"

// The header's opaque context: here a CNG hash object.
struct evp_md_ctx_st {
    BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace trelvo {

namespace {

bool ok(NTSTATUS status) {
    return status >= 0;
}

// One provider for the process, opened on first use; a provider handle may be shared by
// threads, and it is never closed.
BCRYPT_ALG_HANDLE sha256_provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!ok(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            return BCRYPT_ALG_HANDLE{nullptr};
        }
        return handle;
    }();
    return provider;
}

}  // namespace

void Sha256::Free::operator()(evp_md_ctx_st* ctx) const {
    if (ctx && ctx->hash) BCryptDestroyHash(ctx->hash);
    delete ctx;
}

Sha256::Sha256() : ctx_(new evp_md_ctx_st) {
    BCRYPT_ALG_HANDLE provider = sha256_provider();
    failed_ = !provider || !ok(BCryptCreateHash(provider, &ctx_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    while (!failed_ && !bytes.empty()) {
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
        failed_ = !ok(BCryptHashData(
            ctx_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), chunk, 0));
        bytes.remove_prefix(chunk);
    }
}

std::string Sha256::hex_digest() {
    if (failed_) return {};
    UCHAR digest[32];
    failed_ = true;  // the hash object is spent either way
    if (!ok(BCryptFinishHash(ctx_->hash, digest, sizeof(digest), 0))) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (UCHAR byte : digest) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0f]);
    }
    return text;
}

}  // namespace trelvo
