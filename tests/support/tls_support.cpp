/*
 * Builds test certificates with OpenSSL: a self-signed CA on a fresh EC key, and leaf certificates
 * that it signs for a given subject alternative name. The CA's PEM text can replace libcurl's
 * default CA bundle through a bind mount inside a new mount namespace, entered through a user
 * namespace when the process is not root or the plain unshare fails. LocalTlsServer passes an
 * httplib TLS server built from a leaf identity to LocalServer, which serves it under https.
 * Certificate code throws on failure; the namespace step returns a reason instead.
 */
#include "tls_support.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace trelvo::test {

namespace {

// Certificate failures go through here, so each one reaches the caller as a runtime_error with the
// same prefix.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("test certificates: " + what);
}

std::shared_ptr<EVP_PKEY> new_key() {
    // EVP_EC_gen makes a new key on the P-256 curve; the shared_ptr frees it with EVP_PKEY_free.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) fail("cannot make a key");
    return {key, EVP_PKEY_free};
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context names the issuer's certificate, so the key identifier extensions are computed
    // from it and from the new certificate.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail(std::string("bad extension ") + value);
    bool added = X509_add_ext(cert, ext, -1) == 1;
    // The extension is freed before the result is checked, so a failed add leaves nothing behind
    // to free.
    X509_EXTENSION_free(ext);
    if (!added) fail(std::string("cannot add extension ") + value);
}

// A certificate for `key`, signed by `issuer` (itself when null).
std::shared_ptr<X509> new_certificate(std::string_view common_name, EVP_PKEY* key,
                                      const TlsIdentity* issuer, bool is_ca,
                                      std::string_view subject_alt_name) {
    // Each call takes the next value of one atomic counter, so certificates made in one run get
    // different serials.
    static std::atomic<long> serial{1};
    std::shared_ptr<X509> cert(X509_new(), X509_free);
    if (!cert) fail("cannot make a certificate");
    X509* x = cert.get();
    // Version value 2 means X.509 v3, the version that carries extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    // Validity starts an hour before now and ends a day after now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key);
    std::string cn(common_name);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    // With no issuer the certificate issues itself: its own subject becomes the issuer name, and
    // its own key signs it below.
    X509* issuer_cert = issuer ? issuer->cert.get() : x;
    X509_set_issuer_name(x, X509_get_subject_name(issuer_cert));
    add_extension(x, issuer_cert, NID_subject_key_identifier, "hash");
    // A CA gets only keyCertSign and cRLSign; a leaf gets serverAuth, an authority key identifier
    // that links it to the CA, and the subject alternative name that the host is checked against.
    if (is_ca) {
        add_extension(x, issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(x, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(x, issuer_cert, NID_authority_key_identifier, "keyid:always");
        add_extension(x, issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(x, issuer_cert, NID_key_usage, "critical,digitalSignature");
        add_extension(x, issuer_cert, NID_ext_key_usage, "serverAuth");
        add_extension(x, issuer_cert, NID_subject_alt_name, std::string(subject_alt_name).c_str());
    }
    EVP_PKEY* signer = issuer ? issuer->key.get() : key;
    if (X509_sign(x, signer, EVP_sha256()) <= 0) fail("cannot sign");
    return cert;
}

std::string errno_text(const char* call) {
    return std::string(call) + ": " + std::strerror(errno);
}

bool write_whole(const std::string& path, const std::string& text) {
    // The file is opened without O_CREAT; the whole text must go out in a single write call, or
    // the call counts as failed.
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close is checked as well, so the result is true only when both the write and the close
    // worked.
    return close(fd) == 0 && ok;
}

}  // namespace

TestCa::TestCa(std::string_view common_name) {
    self_.key = new_key();
    self_.cert = new_certificate(common_name, self_.key.get(), nullptr, true, {});
}

TlsIdentity TestCa::issue(std::string_view subject_alt_name) const {
    TlsIdentity leaf;
    leaf.key = new_key();
    leaf.cert =
        new_certificate("trelvo test server", leaf.key.get(), &self_, false, subject_alt_name);
    return leaf;
}

std::string TestCa::pem() const {
    // A memory BIO collects the PEM text; BIO_get_mem_data points into its buffer, which is copied
    // into the string before the BIO is freed.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), self_.cert.get()) != 1) fail("cannot write PEM");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string system_ca_bundle() {
    std::string path;
    // A fresh handle reports libcurl's default CA file through CURLINFO_CAINFO; an empty result
    // means either no handle or no default.
    if (CURL* easy = curl_easy_init()) {
        char* cainfo = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &cainfo) == CURLE_OK && cainfo) {
            path = cainfo;
        }
        curl_easy_cleanup(easy);
    }
    return path;
}

std::optional<std::string> trust_only_in_private_namespace(const std::string& ca_pem) {
    const std::string bundle = system_ca_bundle();
    if (bundle.empty()) return "libcurl names no CA bundle";
    if (access(bundle.c_str(), F_OK) != 0) return "no CA bundle at " + bundle;

    // mkstemp fills in the X characters of ca_path, so the later unlink and bind mount both use
    // the created name.
    char ca_path[] = "/tmp/trelvo-test-ca-XXXXXX";
    int fd = mkstemp(ca_path);
    if (fd < 0) return errno_text("mkstemp");
    bool written = write(fd, ca_pem.data(), ca_pem.size()) == static_cast<ssize_t>(ca_pem.size());
    close(fd);
    // The bind mount keeps the file's contents after its name is gone.
    struct Unlink {
        const char* path;
        ~Unlink() { unlink(path); }
    } unlink_later{ca_path};
    // The Unlink guard already exists at this return, so a failed write still removes the file.
    if (!written) return errno_text("write");

    const uid_t uid = getuid();
    const gid_t gid = getgid();
    bool in_user_namespace = false;
    // Root first tries a mount namespace on its own; any other user, or root when that fails,
    // needs a new user namespace to get mount rights.
    if (uid != 0 || unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return "namespaces are not allowed here (" + errno_text("unshare") + ")";
        }
        in_user_namespace = true;
    }
    if (in_user_namespace) {
        // setgroups is denied before gid_map is written; the two maps make the caller's uid and
        // gid appear as 0 inside the namespace.
        if (!write_whole("/proc/self/setgroups", "deny") ||
            !write_whole("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_whole("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return errno_text("user namespace map");
        }
    }
    // Nothing mounted here may reach the namespace we came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return errno_text("mount private");
    }
    // From here on, each read of the bundle path in this process sees the test CA file.
    if (mount(ca_path, bundle.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return errno_text("bind mount over the CA bundle");
    }
    return std::nullopt;
}

namespace {

std::unique_ptr<httplib::Server> tls_server(const TlsIdentity& identity) {
    // The server's context holds its own references to the certificate and the key.
    auto server = std::make_unique<httplib::SSLServer>(identity.cert.get(), identity.key.get());
    if (!server->is_valid()) throw std::runtime_error("cannot set up the TLS server");
    return server;
}

}  // namespace

// tls_server builds the TLS server from the identity before LocalServer's constructor applies its
// keep-alive setting.
LocalTlsServer::LocalTlsServer(const TlsIdentity& identity)
    : LocalServer(tls_server(identity), "https") {}

}  // namespace trelvo::test
