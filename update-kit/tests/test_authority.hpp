// Certificate authorities made at test time, and the server identities they
// issue, for HTTPS servers the tests start on 127.0.0.1.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace update_kit_test {

// A server's certificate and private key, in PEM.
struct TlsIdentity {
    std::string certificate_pem;
    std::string private_key_pem;
};

// The names a server certificate is valid for.
struct SubjectNames {
    std::vector<std::string> dns;
    std::vector<std::string> ip;
};

// A self-signed root with a fresh P-256 key, valid from an hour ago for a
// day. Throws std::runtime_error when OpenSSL refuses a step.
class TestAuthority {
public:
    explicit TestAuthority(const std::string& common_name);
    TestAuthority(TestAuthority&&) noexcept;
    TestAuthority& operator=(TestAuthority&&) noexcept;
    ~TestAuthority();

    // The root certificate: what a client trusts.
    [[nodiscard]] const std::string& certificate_pem() const;

    // A server certificate for `names` signed by this root, with its key.
    [[nodiscard]] TlsIdentity issue_server(const SubjectNames& names) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
};

// The names of a server on this machine: localhost and 127.0.0.1.
[[nodiscard]] SubjectNames loopback_names();

} // namespace update_kit_test
