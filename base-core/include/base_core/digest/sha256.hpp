// SHA-256 digests computed incrementally (as installers stream in, or over
// a document in place), as the 32 bytes of the standard digest or written
// the way release records carry them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace base_core {

// Length of a digest written as lower-case hexadecimal.
inline constexpr std::size_t sha256_hex_length = 64;

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();

    void update(std::string_view bytes);

    // The digest of everything fed so far. Ends the computation: nothing
    // may be fed afterwards.
    [[nodiscard]] Sha256Digest finish();

    // The digest of everything fed so far, as 64 lower-case hexadecimal
    // characters. Ends the computation: nothing may be fed afterwards.
    [[nodiscard]] std::string finish_hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The digest of `bytes` in one call.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);
[[nodiscard]] Sha256Digest sha256(std::string_view bytes);

// 64 lower-case hexadecimal characters.
[[nodiscard]] std::string to_hex(const Sha256Digest& digest);

} // namespace base_core
