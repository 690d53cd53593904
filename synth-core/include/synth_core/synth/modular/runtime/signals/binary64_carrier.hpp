// The wide state a voice with binary64 graph signals carries beside its
// binary32 state: binary64 signal slots (one per node output), binary64
// secondary slots (the wide epoch's input scratch), binary32 scratch for
// narrowed inputs and for node outputs, the wide transport ring of a timed
// graph, and the voice's binary64 pitch. Built once with the voice from
// the compiled patch and the storage recipe's carrier layout; nothing in
// it allocates afterwards.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/runtime/pitch/pitch_delivery.hpp>
#include <synth_core/synth/modular/runtime/signals/transport_ring.hpp>
#include <synth_core/synth/modular/storage/voice_storage.hpp>

#include <optional>
#include <span>
#include <vector>

namespace synth_core::modular {

class Binary64Carrier {
public:
    // A patch without binary64 signals is the program fault "compiled wide
    // carrier domain"; a layout whose slot counts are not the patch's is a
    // program fault; a planned ring needs the patch's transport metadata
    // ("wide timing plan"). Everything starts at 0; the pitch follows the
    // patch's play mode at `sample_rate`.
    Binary64Carrier(const CompiledPatch& patch, const WideCarrierLayout& layout, float sample_rate);

    // Signal slots, ring and pitch back to their start; the secondary slots
    // and the binary32 scratch keep what they hold.
    void reset() noexcept;
    // A twin of the same shape: arrays of other lengths are a program
    // fault, a ring on one side only "compiled signal domain binds
    // transport".
    void copy_from(const Binary64Carrier& other) noexcept;

    [[nodiscard]] std::span<double> signals() noexcept { return signals_; }
    [[nodiscard]] std::span<const double> signals() const noexcept { return signals_; }
    [[nodiscard]] std::span<double> secondary() noexcept { return secondary_; }
    [[nodiscard]] std::span<const double> secondary() const noexcept { return secondary_; }
    [[nodiscard]] std::span<float> narrowed_inputs() noexcept { return narrowed_inputs_; }
    [[nodiscard]] std::span<float> output_scratch() noexcept { return output_scratch_; }
    [[nodiscard]] WideTransportRing* ring() noexcept { return ring_ ? &*ring_ : nullptr; }
    [[nodiscard]] const WideTransportRing* ring() const noexcept {
        return ring_ ? &*ring_ : nullptr;
    }
    [[nodiscard]] PitchDelivery& pitch() noexcept { return pitch_; }
    [[nodiscard]] const PitchDelivery& pitch() const noexcept { return pitch_; }

private:
    std::vector<double> signals_;
    std::vector<double> secondary_;
    std::vector<float> narrowed_inputs_;
    std::vector<float> output_scratch_;
    std::optional<WideTransportRing> ring_;
    PitchDelivery pitch_;
};

} // namespace synth_core::modular
