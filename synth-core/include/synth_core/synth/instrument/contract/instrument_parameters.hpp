// The parameter record of `InstrumentModel::set_parameters`: a variant
// number and that instrument's block.
#pragma once

#include <synth_core/synth/common/guitar_config.hpp>
#include <synth_core/synth/instruments/models/pluck/pluck_params.hpp>
#include <synth_core/synth/modular/instrument_update.hpp>

#include <cstddef>
#include <cstdint>
#include <variant>

namespace synth_core {

// The variant numbers; the same numbering is the instrument kind of an
// instrument description.
enum class InstrumentVariant : std::uint32_t {
    Modular = 0,
    Subtractive = 1,
    Additive = 2,
    Fm = 3,
    Pluck = 4,
    GuitarSynth = 5, // the eleven numeric fields of a GuitarConfig
    Sampler = 6,
    Piano = 7,
    GuitarString = 8, // a whole GuitarConfig with its string identity
};

// The position of a variant's block in InstrumentParameters::Block.
[[nodiscard]] constexpr std::size_t index_of(InstrumentVariant variant) noexcept {
    return static_cast<std::size_t>(variant);
}

// The block of an instrument kind this build does not construct: it carries
// nothing and keeps the kind's place in the variant numbering, so that the
// numbers and the event payloads stay those of the full set of kinds. A kind
// that arrives replaces its row with its own parameter block.
template <InstrumentVariant Kind>
struct NoParameters {
    friend bool operator==(const NoParameters&, const NoParameters&) = default;
};

// Each instrument acts only on its own variant and ignores every other one.
// Variants 5 and 8 both carry a GuitarConfig: the plucked-string guitar reads
// only its eleven numeric fields, the fretboard string model all of it.
struct InstrumentParameters {
    using Block =
        std::variant<ModularInstrumentUpdate, NoParameters<InstrumentVariant::Subtractive>,
                     NoParameters<InstrumentVariant::Additive>, NoParameters<InstrumentVariant::Fm>,
                     PluckParams, GuitarConfig, NoParameters<InstrumentVariant::Sampler>,
                     NoParameters<InstrumentVariant::Piano>, GuitarConfig>;
    Block block;

    [[nodiscard]] InstrumentVariant variant() const noexcept {
        return static_cast<InstrumentVariant>(block.index());
    }

    // Variant 8: the fretboard string model's whole configuration.
    [[nodiscard]] static InstrumentParameters guitar_string(const GuitarConfig& config) noexcept {
        return {Block{std::in_place_index<index_of(InstrumentVariant::GuitarString)>, config}};
    }
    // Variant 5: the plucked-string guitar's tone.
    [[nodiscard]] static InstrumentParameters guitar_synth(const GuitarConfig& config) noexcept {
        return {Block{std::in_place_index<index_of(InstrumentVariant::GuitarSynth)>, config}};
    }

    // Variant 4: the pluck model's tone.
    [[nodiscard]] static InstrumentParameters pluck(const PluckParams& params) noexcept {
        return {Block{std::in_place_index<index_of(InstrumentVariant::Pluck)>, params}};
    }

    // The configuration of variant 8, or null for every other variant.
    [[nodiscard]] const GuitarConfig* guitar_string_config() const noexcept {
        return std::get_if<index_of(InstrumentVariant::GuitarString)>(&block);
    }
    // The configuration of variant 5, or null for every other variant.
    [[nodiscard]] const GuitarConfig* guitar_synth_config() const noexcept {
        return std::get_if<index_of(InstrumentVariant::GuitarSynth)>(&block);
    }
    // The parameters of variant 4, or null for every other variant.
    [[nodiscard]] const PluckParams* pluck_params() const noexcept {
        return std::get_if<index_of(InstrumentVariant::Pluck)>(&block);
    }

    friend bool operator==(const InstrumentParameters&, const InstrumentParameters&) = default;
};

} // namespace synth_core
