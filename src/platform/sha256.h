#pragma once
// SHA-256, fed incrementally, digest as lower-case hexadecimal text.

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace trelvo {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // 64 lower-case hex digits of everything fed so far; ends the computation. Empty when
    // the library failed (which then never equals a published digest).
    std::string hex_digest();

  private:
    struct Free {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> ctx_;
    bool failed_ = false;
};

}  // namespace trelvo
