// SHA-256 over OpenSSL's EVP interface.
#include "support/sha256.hpp"

#include <base_core/invariant.hpp>

#include <openssl/evp.h>

#include <array>

namespace update_kit {

// Keeps one OpenSSL digest context per computation, so bytes can be hashed in chunks and read out
// once as hex. Construction starts the digest, update feeds it, and finish_hex sets `finished`,
// which the invariants in both calls check before touching OpenSSL.
struct Sha256::Context {
    EVP_MD_CTX* digest = nullptr;
    bool finished = false;

    Context() : digest(EVP_MD_CTX_new()) {
        // The default provider's SHA-256 fails only when memory runs out.
        LUTMORA_INVARIANT(digest != nullptr &&
                              EVP_DigestInit_ex(digest, EVP_sha256(), nullptr) == 1,
                          "a SHA-256 computation can be started");
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
// Defaulted here, where Context is complete, as unique_ptr needs for deletion. The moved-from
// object has a null context_, which update and finish_hex rule out; it can still be assigned to or
// destroyed.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    LUTMORA_INVARIANT(context_ && !context_->finished, "a finished SHA-256 is not fed again");
    LUTMORA_INVARIANT(EVP_DigestUpdate(context_->digest, bytes.data(), bytes.size()) == 1,
                      "SHA-256 accepts every chunk fed to it");
}

std::string Sha256::finish_hex() {
    LUTMORA_INVARIANT(context_ && !context_->finished, "a SHA-256 is finished once");
    context_->finished = true;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // OpenSSL reports 32 bytes written into the larger buffer, and 32 * 2 matches the 64
    // characters promised.
    LUTMORA_INVARIANT(EVP_DigestFinal_ex(context_->digest, digest.data(), &length) == 1 &&
                          length * 2 == sha256_hex_length,
                      "SHA-256 yields a 32-byte digest");
    constexpr std::string_view hex_digits = "0123456789abcdef";
    std::string text;
    text.reserve(sha256_hex_length);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0xA7 becomes "a7", and 0x05 keeps its zero as "05".
        text += hex_digits[digest[i] >> 4U];
        text += hex_digits[digest[i] & 0x0FU];
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.finish_hex();
}

} // namespace update_kit
