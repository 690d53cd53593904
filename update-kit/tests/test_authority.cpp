// Test certificate authorities over OpenSSL's X.509 interfaces.
#include "test_authority.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace update_kit_test {
namespace {

// Builds X.509 certificates for tests: a self-signed root kept by TestAuthority and server
// certificates signed with its key. Both begin in new_certificate; the callers then set the
// issuer, add extensions and sign, in that order, because the signature covers all the rest.
// OpenSSL objects sit in Owned pointers, so when require throws at a failed step, what was already
// made is freed. Results leave as PEM text.
struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
    void operator()(BIGNUM* number) const { BN_free(number); }
};
// Free picks the release function by overload, so a further OpenSSL type needs its own overload
// there.
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// Callers reduce OpenSSL's differing success results (1, a non-null pointer, a positive length) to
// one bool.
void require(bool ok, const char* step) {
    if (!ok) {
        throw std::runtime_error(std::string("test authority: ") + step);
    }
}

Owned<EVP_PKEY> new_key() {
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    return key;
}

// The context carries both certificates because some values are computed from them: "hash" from
// the subject's key, "keyid:always" from the issuer's key identifier.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so `extension` still frees its own object; -1 appends.
    require(X509_add_ext(certificate, extension.get(), -1) == 1, "adding an extension");
}

// A certificate for `subject_key` named `common_name`, before its extensions
// and signature.
Owned<X509> new_certificate(EVP_PKEY* subject_key, const std::string& common_name) {
    Owned<X509> certificate(X509_new());
    require(certificate != nullptr, "certificate");
    // The field counts from zero: 2 means version 3, the one that allows extensions.
    require(X509_set_version(certificate.get(), 2) == 1, "version");
    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    serial[0] &= 0x7F; // positive
    Owned<BIGNUM> number(BN_bin2bn(serial, sizeof serial, nullptr));
    require(number != nullptr &&
                BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get())) !=
                    nullptr,
            "serial number");
    // Offsets are in seconds from now. The early start keeps the certificate valid for a clock
    // that runs slightly behind.
    require(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) != nullptr &&
                X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400) != nullptr,
            "validity");
    // Points into the certificate, so the entry added below takes effect directly and the name
    // must not be freed here.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(common_name.c_str()),
                                       -1, -1, 0) == 1,
            "subject");
    require(X509_set_pubkey(certificate.get(), subject_key) == 1, "public key");
    return certificate;
}

std::string to_pem(X509* certificate) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    require(bio != nullptr && PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM certificate");
    char* data = nullptr;
    // `data` points into the BIO's own buffer, which has no terminating null; the string is
    // therefore copied by length before `bio` is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string to_pem(EVP_PKEY* key) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    // The null cipher and passphrase leave the key unencrypted, so it loads without a prompt.
    require(bio != nullptr && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr,
                                                       nullptr) == 1,
            "PEM key");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

} // namespace

// Defined here and not in the header, which keeps OpenSSL types away from code that includes it.
struct TestAuthority::Keys {
    Owned<EVP_PKEY> key;
    Owned<X509> certificate;
    // Written once, after signing; certificate_pem() returns a reference to it.
    std::string pem;
};

TestAuthority::TestAuthority(const std::string& common_name) : keys_(std::make_unique<Keys>()) {
    keys_->key = new_key();
    keys_->certificate = new_certificate(keys_->key.get(), common_name);
    X509* const root = keys_->certificate.get();
    require(X509_set_issuer_name(root, X509_get_subject_name(root)) == 1, "issuer");
    add_extension(root, root, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(root, root, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be present on the root: issue_server's "keyid:always" copies this identifier and fails
    // without it.
    add_extension(root, root, NID_subject_key_identifier, "hash");
    // X509_sign returns the signature's length, hence the test for more than 0 and not for 1.
    require(X509_sign(root, keys_->key.get(), EVP_sha256()) > 0, "signing the root");
    keys_->pem = to_pem(root);
}

// The moves and the destructor are defaulted here because unique_ptr can delete Keys only where it
// is a complete type.
TestAuthority::TestAuthority(TestAuthority&&) noexcept = default;
TestAuthority& TestAuthority::operator=(TestAuthority&&) noexcept = default;
TestAuthority::~TestAuthority() = default;

const std::string& TestAuthority::certificate_pem() const {
    return keys_->pem;
}

TlsIdentity TestAuthority::issue_server(const SubjectNames& names) const {
    const Owned<EVP_PKEY> key = new_key();
    const std::string common_name = names.dns.empty() ? names.ip.front() : names.dns.front();
    const Owned<X509> certificate = new_certificate(key.get(), common_name);
    X509* const leaf = certificate.get();
    X509* const root = keys_->certificate.get();
    require(X509_set_issuer_name(leaf, X509_get_subject_name(root)) == 1, "issuer");
    std::string alternatives;
    for (const std::string& dns : names.dns) {
        alternatives += (alternatives.empty() ? "DNS:" : ",DNS:") + dns;
    }
    for (const std::string& ip : names.ip) {
        alternatives += (alternatives.empty() ? "IP:" : ",IP:") + ip;
    }
    add_extension(leaf, root, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(leaf, root, NID_key_usage, "critical,digitalSignature");
    add_extension(leaf, root, NID_ext_key_usage, "serverAuth");
    add_extension(leaf, root, NID_subject_alt_name, alternatives.c_str());
    add_extension(leaf, root, NID_authority_key_identifier, "keyid:always");
    // Signed with the root's key, not the new one, so that the server's certificate verifies
    // against certificate_pem().
    require(X509_sign(leaf, keys_->key.get(), EVP_sha256()) > 0, "signing the server");
    return TlsIdentity{to_pem(leaf), to_pem(key.get())};
}

SubjectNames loopback_names() {
    return SubjectNames{{"localhost"}, {"127.0.0.1"}};
}

} // namespace update_kit_test
