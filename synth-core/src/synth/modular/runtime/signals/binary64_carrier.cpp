// The wide carrier of binary64 voices.
#include <synth_core/synth/modular/runtime/signals/binary64_carrier.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core::modular {
namespace binary64_carrier_detail {

// Hands the layout back so that the constructor can run these checks inside its initialiser list.
// The result refers to the caller's layout and lives no longer than it.
[[nodiscard]] const WideCarrierLayout& checked_layout(const CompiledPatch& patch,
                                                      const WideCarrierLayout& layout) noexcept {
    LUTMORA_INVARIANT(patch.program.signal_precision == NumericPrecision::Binary64,
                      "compiled wide carrier domain");
    LUTMORA_INVARIANT(layout.signal_slots == patch.program.slots.signal_slots,
                      "a wide carrier has a binary64 slot per node output");
    LUTMORA_INVARIANT(layout.secondary_slots == patch.program.slots.input_scratch,
                      "a wide carrier's secondary slots are the patch's input scratch");
    return layout;
}

// A ring length of zero means no cable or gate history is kept, so no ring is made. Otherwise the
// length comes from the layout and the region length from the patch's transport plan, which must
// then exist.
[[nodiscard]] std::optional<WideTransportRing> ring_of(const CompiledPatch& patch,
                                                       const WideCarrierLayout& layout) {
    if (layout.ring_length == 0) {
        return std::nullopt;
    }
    LUTMORA_INVARIANT(patch.transport.has_value(), "wide timing plan");
    return WideTransportRing(*patch.transport,
                             TransportRingPlan{layout.ring_length, patch.transport->region_length});
}

// Copies into the existing storage without allocating. The lengths must match, since the copy
// writes as many elements as the source holds.
template <typename T>
void copy_same_length(std::vector<T>& to, const std::vector<T>& from) noexcept {
    LUTMORA_INVARIANT(to.size() == from.size(), "twin wide carriers have one shape");
    std::ranges::copy(from, to.begin());
}

} // namespace binary64_carrier_detail

// Allocates the buffers at the sizes the layout gives; reset() and copy_from() later reuse them
// without resizing. The pitch takes its glide record from the patch's play mode.
Binary64Carrier::Binary64Carrier(const CompiledPatch& patch, const WideCarrierLayout& layout,
                                 float sample_rate)
    : signals_(binary64_carrier_detail::checked_layout(patch, layout).signal_slots, 0.0),
      secondary_(layout.secondary_slots, 0.0), narrowed_inputs_(layout.narrowed_inputs, 0.0f),
      output_scratch_(layout.output_scratch, 0.0f),
      ring_(binary64_carrier_detail::ring_of(patch, layout)), pitch_(patch.play_mode, sample_rate) {
}

// Clears the signals so that no node output from before the reset is read afterwards, then resets
// the ring, if there is one, and the pitch, which keeps its glide law.
void Binary64Carrier::reset() noexcept {
    std::ranges::fill(signals_, 0.0);
    if (ring_) {
        ring_->reset();
    }
    pitch_.reset();
}

// Makes this carrier continue exactly where the other stands, so it copies the scratch buffers
// too. Both must have the same shape: equal buffer lengths, and a ring and a glide on both sides
// or on neither.
void Binary64Carrier::copy_from(const Binary64Carrier& other) noexcept {
    using binary64_carrier_detail::copy_same_length;
    copy_same_length(signals_, other.signals_);
    copy_same_length(secondary_, other.secondary_);
    copy_same_length(narrowed_inputs_, other.narrowed_inputs_);
    copy_same_length(output_scratch_, other.output_scratch_);
    // Checked before the copy, because other's ring is dereferenced whenever this carrier has one.
    LUTMORA_INVARIANT(ring_.has_value() == other.ring_.has_value(),
                      "compiled signal domain binds transport");
    if (ring_) {
        ring_->copy_from(*other.ring_);
    }
    pitch_.copy_from(other.pitch_);
}

} // namespace synth_core::modular
