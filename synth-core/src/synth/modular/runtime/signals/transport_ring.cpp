// The transport rings of timed graphs.
#include <synth_core/synth/modular/runtime/signals/transport_ring.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core::modular {
namespace transport_ring_detail {

// Holds past samples in one flat buffer divided into regions, each addressed by its base offset.
// Construction checks the planned lengths against the compiled ones before the zero-filled buffer
// is allocated. A read counts back from the shared write position and wraps inside the region,
// while reset and copy move samples and position together.
[[nodiscard]] std::uint64_t checked_length(const TransportMetadata& metadata,
                                           const TransportRingPlan& plan) noexcept {
    LUTMORA_INVARIANT(plan.ring_length == metadata.ring_length,
                      "a planned transport ring has the compiled ring length");
    LUTMORA_INVARIANT(plan.region_length == metadata.region_length,
                      "a planned transport ring has the compiled region length");
    return plan.ring_length;
}

} // namespace transport_ring_detail

template <typename T>
BasicTransportRing<T>::BasicTransportRing(const TransportMetadata& metadata,
                                          const TransportRingPlan& plan)
    : values_(transport_ring_detail::checked_length(metadata, plan), T{0}),
      mask_(metadata.region_length - 1) {}

template <typename T>
void BasicTransportRing<T>::copy_from(const BasicTransportRing& other) noexcept {
    LUTMORA_INVARIANT(values_.size() == other.values_.size(),
                      "twin transport rings have one length");
    std::ranges::copy(other.values_, values_.begin());
    position_ = other.position_;
    mask_ = other.mask_;
}

template <typename T>
void BasicTransportRing<T>::reset() noexcept {
    std::ranges::fill(values_, T{0});
    position_ = 0;
}

template <typename T>
T BasicTransportRing<T>::read(std::uint64_t base, std::uint64_t delay) const noexcept {
    // The unsigned subtraction may wrap below zero, which the mask absorbs as long as the region
    // length is a power of two. With length 8 (mask 7), position 2 and delay 5, the masked offset
    // is 5, so base 16 reads index 21.
    const std::uint64_t index = base + ((position_ - delay) & mask_);
    LUTMORA_INVARIANT(index < values_.size(), "a transport ring read stays in the ring");
    return values_[index];
}

template class BasicTransportRing<float>;
template class BasicTransportRing<double>;

} // namespace synth_core::modular
