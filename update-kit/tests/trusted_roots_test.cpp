// The compiled-in roots: every certificate of the system's bundle, readable,
// and the product's configuration built from them.
#include "release/http_client.hpp"
#include "release/trusted_roots.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

namespace {
namespace trusted_roots_test {

// Counts the system bundle's certificates by their marker lines and compares that with the count
// the library reports and with the number OpenSSL can parse from the compiled-in text. The
// product's configuration must carry the same text and name two https origins.
std::size_t certificates_in(std::string_view pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    std::size_t count = 0;
    // Null comes at the end of the text but also at a block that does not parse, so an unreadable
    // root makes the count fall short.
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_free(certificate);
        ++count;
    }
    BIO_free(bio);
    return count;
}

TEST(TrustedRoots, HoldEveryCertificateOfTheBundleTheBuildRead) {
    std::ifstream bundle("/etc/ssl/certs/ca-certificates.crt");
    ASSERT_TRUE(bundle);
    std::size_t in_bundle = 0;
    for (std::string line; std::getline(bundle, line);) {
        in_bundle += line == "-----BEGIN CERTIFICATE-----" ? 1 : 0;
    }
    // Keeps the equalities below from passing on a nearly empty bundle.
    EXPECT_GT(in_bundle, 100U);
    EXPECT_EQ(update_kit::compiled_in_root_count(), in_bundle);
    EXPECT_EQ(certificates_in(update_kit::compiled_in_roots()), in_bundle);
}

TEST(TrustedRoots, TheProductTrustsThemAndNamesHttpsOrigins) {
    const update_kit::ClientConfig& config = update_kit::product_client_config();
    EXPECT_EQ(config.trust_pem, update_kit::compiled_in_roots());
    for (const std::string& origin : {config.service_origin, config.download_origin}) {
        SCOPED_TRACE(origin);
        // regex_match must cover the whole string, so a path or a trailing slash fails.
        EXPECT_TRUE(std::regex_match(origin, std::regex("https://[A-Za-z0-9.-]+(:[0-9]+)?")));
    }
}

} // namespace trusted_roots_test
} // namespace
