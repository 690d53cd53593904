// SHA-256 over OpenSSL's EVP interface.
#include <base_core/digest/sha256.hpp>

#include <base_core/invariant.hpp>

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace base_core {

// Computes SHA-256 by feeding chunks to one OpenSSL context, which starts on construction, takes
// any number of updates and is finished once; the one-shot functions run that same sequence. A
// failed OpenSSL step or a use after finishing aborts the process, so callers get no error to
// handle.
struct Sha256::Context {
    EVP_MD_CTX* digest = nullptr;
    bool finished = false;

    Context() : digest(EVP_MD_CTX_new()) {
        // The default provider's SHA-256 fails only when memory runs out.
        LUTMORA_INVARIANT(digest != nullptr &&
                              EVP_DigestInit_ex(digest, EVP_sha256(), nullptr) == 1,
                          "a SHA-256 computation can be started");
    }
    // A copied pointer would be freed twice, once by each destructor.
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
// Defaulted here, where `Context` is complete, because destroying the owned context needs its full
// definition.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    // A moved-from object has a null context and is refused just like a finished one.
    LUTMORA_INVARIANT(context_ && !context_->finished, "a finished SHA-256 is not fed again");
    LUTMORA_INVARIANT(EVP_DigestUpdate(context_->digest, bytes.data(), bytes.size()) == 1,
                      "SHA-256 accepts every chunk fed to it");
}

Sha256Digest Sha256::finish() {
    LUTMORA_INVARIANT(context_ && !context_->finished, "a SHA-256 is finished once");
    context_->finished = true;
    // OpenSSL may write up to EVP_MAX_MD_SIZE bytes, so the length is checked before the copy into
    // the smaller result.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    Sha256Digest result{};
    LUTMORA_INVARIANT(EVP_DigestFinal_ex(context_->digest, digest.data(), &length) == 1 &&
                          length == result.size(),
                      "SHA-256 yields a 32-byte digest");
    std::copy_n(digest.begin(), result.size(), result.begin());
    return result;
}

std::string Sha256::finish_hex() {
    return to_hex(finish());
}

std::string to_hex(const Sha256Digest& digest) {
    constexpr std::string_view hex_digits = "0123456789abcdef";
    std::string text;
    text.reserve(sha256_hex_length);
    for (const std::uint8_t byte : digest) {
        // High half first: byte 0x3f gives "3f".
        text += hex_digits[byte >> 4U];
        text += hex_digits[byte & 0x0FU];
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.finish_hex();
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.finish();
}

} // namespace base_core
