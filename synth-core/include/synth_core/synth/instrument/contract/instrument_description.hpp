// The instrument of one track as a description: its kind with that kind's
// parameters, and the polyphony asked for.
#pragma once

#include <synth_core/synth/instrument/contract/instrument_parameters.hpp>

#include <cstdint>
#include <memory>
#include <utility>

namespace synth_core::modular {
struct CompiledPatch;
} // namespace synth_core::modular

namespace synth_core {

class PianoBank;
class SampleBuffer;

// The most voices any instrument is built with.
inline constexpr std::uint64_t most_instrument_voices = 64;
// The voices of a polyphonic modular patch when the description asks for none.
inline constexpr std::uint64_t modular_polyphonic_voices = 16;

// The kind is the variant of `parameters` (the same numbering as the
// parameter variants, 0 to 8). The sampler's sound, the piano's sampled
// layers and the modular kind's compiled patch are shared by handle (the
// patch only named here, so that the contract stays below the modular
// subsystem that will build on it).
struct InstrumentDescription {
    InstrumentParameters parameters;
    std::uint64_t voices = 0; // 0: the kind's default
    // The sampler's sound (kind 6); none for every other kind.
    std::shared_ptr<const SampleBuffer> sample{};
    // The piano's sampled layers (kind 7): with none it plays modal voices.
    std::shared_ptr<const PianoBank> piano_bank{};
    // The modular kind's compiled patch (kind 0), holding its canonical
    // document and the identities of its prepared payloads; none for every
    // other kind.
    std::shared_ptr<const modular::CompiledPatch> patch{};
    // Kind 0: the patch plays polyphonic voices (a pool), read from it when
    // the description is made.
    bool polyphonic_patch = false;

    [[nodiscard]] InstrumentVariant kind() const noexcept { return parameters.variant(); }

    // The polyphony the instrument is built with: `voices` when it is 1 to
    // 64, 64 when larger, the kind's default when 0 (subtractive 16,
    // additive 8, FM 16, pluck 16, plucked-string guitar 16, sampler 16,
    // piano 32); the fretboard string model always 1. A modular instrument
    // follows the same law with the default 16 for a polyphonic patch; a
    // mono patch always plays its one voice.
    [[nodiscard]] std::uint64_t voice_count() const noexcept;

    // A modular instrument (kind 0) playing this compiled patch. Defined with
    // the modular host (modular/host/host_entry.cpp), which can read the
    // patch's play mode.
    [[nodiscard]] static InstrumentDescription
    modular(std::shared_ptr<const modular::CompiledPatch> compiled, std::uint64_t voices = 0);

    // A fretboard string model (kind 8) with this configuration.
    [[nodiscard]] static InstrumentDescription guitar_string(const GuitarConfig& config) noexcept {
        return InstrumentDescription{InstrumentParameters::guitar_string(config), 0};
    }

    friend bool operator==(const InstrumentDescription&, const InstrumentDescription&) = default;
};

} // namespace synth_core
