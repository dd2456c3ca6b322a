#pragma once
// What every TLS test shares: the test CA the client trusts (bound over the system's CA
// bundle in this process's own mount namespace by main, before any thread starts), a CA it
// does not know, and why the tests skip when the namespace could not be had.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/tls_support.h"

namespace trelvo::test {

struct TlsTestEnv {
    TestCa trusted_ca{"Trelvo Test CA"};
    TestCa unknown_ca{"Unknown Test CA"};
    std::optional<std::string> skip_reason;  // set when the client cannot be made to trust
};

TlsTestEnv& tls_env();

class HttpsTest : public testing::Test {
  protected:
    void SetUp() override {
        if (tls_env().skip_reason) {
            GTEST_SKIP() << "no private mount namespace for the test CA: "
                         << *tls_env().skip_reason;
        }
    }
};

}  // namespace trelvo::test
