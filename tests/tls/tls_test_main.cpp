// The TLS tests' own entry: the mount namespace must be entered while the process has one
// thread, so it is set up here, before any test or server starts.
#include <cstdio>
#include <exception>
#include <memory>

#include "tls_test_env.h"

namespace trelvo::test {

namespace {
std::unique_ptr<TlsTestEnv> g_env;
}

TlsTestEnv& tls_env() {
    return *g_env;
}

}  // namespace trelvo::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    try {
        trelvo::test::g_env = std::make_unique<trelvo::test::TlsTestEnv>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    auto& env = trelvo::test::tls_env();
    env.skip_reason = trelvo::test::trust_only_in_private_namespace(env.trusted_ca.pem());
    return RUN_ALL_TESTS();
}
