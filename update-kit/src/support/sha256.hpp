// SHA-256 digests computed incrementally, as installers stream in, and
// written the way release records carry them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace update_kit {

// Length of a digest written as lower-case hexadecimal.
inline constexpr std::size_t sha256_hex_length = 64;

class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();

    void update(std::string_view bytes);

    // The digest of everything fed so far, as 64 lower-case hexadecimal
    // characters. Ends the computation: nothing may be fed afterwards.
    [[nodiscard]] std::string finish_hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The digest of `bytes` in one call.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

} // namespace update_kit
