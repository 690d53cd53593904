// Reading a file the product wrote, for the suite's own decoders: the size
// is checked before anything is read and again after, so a file that grows
// while it is read still counts as too large.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

// Closes the descriptor it holds on every way out.
class Descriptor {
public:
    explicit Descriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { ::close(descriptor_); }
    [[nodiscard]] int get() const noexcept { return descriptor_; }

private:
    int descriptor_;
};

// The whole file at `path` (links followed), or the system's error text, or
// `too_large` when it holds more than `limit` bytes.
[[nodiscard]] Outcome<std::string> read_evidence_file(const std::string& path, std::uint64_t limit,
                                                      std::string_view too_large);

} // namespace lutmora_engine::acceptance
