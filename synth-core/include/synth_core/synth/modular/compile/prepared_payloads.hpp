// The admission identities of what was prepared for a compiled patch: a
// resource pool stamps each prepared resource it admits with its own
// identity, a nonzero 64-bit token; 0 means never admitted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace synth_core::modular {

struct PreparedPayloads {
    // Three lists of shared prepared resources, the third's resources
    // holding two identities each.
    std::vector<std::uint64_t> first{};
    std::vector<std::uint64_t> second{};
    std::vector<std::array<std::uint64_t, 2>> third{};
    // One slot per wavetable, empty when the wavetable needs no mixture: the
    // mixture's identity and those of the two records it refers to.
    std::vector<std::optional<std::array<std::uint64_t, 3>>> mixtures{};

    friend bool operator==(const PreparedPayloads&, const PreparedPayloads&) = default;
};

} // namespace synth_core::modular
