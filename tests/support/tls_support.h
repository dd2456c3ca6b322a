#pragma once
// HTTPS fixtures: certificates made at run time, a TLS server on 127.0.0.1, and a private
// mount namespace in which a test CA stands in for the system's CA bundle, so the client
// trusts it without any option of its own. Used by the TLS tests and the fetch benchmark;
// needs no GoogleTest.

#include <httplib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "local_server.h"

namespace trelvo::test {

// A certificate and its private key.
struct TlsIdentity {
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;
};

// A certificate authority of its own, made in memory. Failures throw std::runtime_error.
class TestCa {
  public:
    explicit TestCa(std::string_view common_name);
    // A server certificate for `subject_alt_name` ("IP:127.0.0.1", "DNS:host.example"),
    // valid from an hour ago for a day.
    TlsIdentity issue(std::string_view subject_alt_name) const;
    // The CA certificate as PEM text, the form of the system's bundle.
    std::string pem() const;

  private:
    TlsIdentity self_;
};

// The CA bundle the client reads when nothing else is set (libcurl's compiled-in file).
std::string system_ca_bundle();

// Enters a mount namespace of its own (inside a user namespace when not root) and binds a
// file holding `ca_pem` over the system's CA bundle, so only that CA is trusted from now
// on, in this process only. Must run before the process starts any thread. Returns why it
// could not, for the caller's skip message.
std::optional<std::string> trust_only_in_private_namespace(const std::string& ca_pem);

// A real HTTPS server on 127.0.0.1, on a free port, serving with `identity`, on its own
// thread until the object is destroyed.
class LocalTlsServer : public LocalServer {
  public:
    explicit LocalTlsServer(const TlsIdentity& identity);
};

}  // namespace trelvo::test
