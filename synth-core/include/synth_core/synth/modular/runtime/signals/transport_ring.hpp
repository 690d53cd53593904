// The transport ring of a graph with a timed loop: the recent values of the
// signals a delayed cable reads (and the gate history), one region per
// source, each region a power of two long so that a read d graph samples
// back is region base + ((position − d) & mask). Binary32 voices keep
// `TransportRing`, the wide carrier `WideTransportRing`.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace synth_core::modular {

// The ring the storage recipe planned for a voice.
struct TransportRingPlan {
    std::uint64_t ring_length = 0;
    std::uint64_t region_length = 0;
    friend constexpr bool operator==(const TransportRingPlan&, const TransportRingPlan&) = default;
};

template <typename T>
class BasicTransportRing {
public:
    // Values 0, position 0, mask region length − 1. A plan whose lengths
    // are not the metadata's is a program fault.
    BasicTransportRing(const TransportMetadata& metadata, const TransportRingPlan& plan);

    // A twin's values, position and mask; another length is a program fault.
    void copy_from(const BasicTransportRing& other) noexcept;
    // Values and position 0.
    void reset() noexcept;

    // The value `delay` graph samples back in the region at `base`; an
    // index past the ring is a program fault.
    [[nodiscard]] T read(std::uint64_t base, std::uint64_t delay) const noexcept;

    [[nodiscard]] std::span<T> values() noexcept { return values_; }
    [[nodiscard]] std::span<const T> values() const noexcept { return values_; }
    [[nodiscard]] std::uint64_t position() const noexcept { return position_; }
    [[nodiscard]] std::uint64_t mask() const noexcept { return mask_; }
    void set_position(std::uint64_t position) noexcept { position_ = position; }

    friend bool operator==(const BasicTransportRing&, const BasicTransportRing&) = default;

private:
    std::vector<T> values_;
    std::uint64_t position_ = 0;
    std::uint64_t mask_ = 0;
};

using TransportRing = BasicTransportRing<float>;
using WideTransportRing = BasicTransportRing<double>;

extern template class BasicTransportRing<float>;
extern template class BasicTransportRing<double>;

} // namespace synth_core::modular
