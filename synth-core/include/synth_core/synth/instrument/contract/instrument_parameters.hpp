// The parameter record of `InstrumentModel::set_parameters`: a variant
// number and that instrument's block.
//
// Every place a new instrument kind must appear (synth-core, paths below
// include/synth_core/synth and src/synth):
//   1. here: its parameter block at its variant number in `Block`, with a
//      maker and an accessor like the pluck model's (the synthesizers'
//      records stand beside this header, contract/<kind>_params.hpp), and
//      any shared data it plays in `InstrumentDescription`;
//   2. instrument/contract/instrument_description.cpp: its row of
//      `voice_rows` (the default polyphony, and whether it is fixed);
//   3. instruments/<kind>/: the instrument, an `InstrumentModel` (most
//      kinds a `PooledInstrument` over a voice/pool `VoicePool`), with its
//      sources in synth-core/CMakeLists.txt;
//   4. factory/instrument_factory.cpp: its case in
//      `InstrumentFactory::build_with_limits`;
//   5. engine/command/event_payload.cpp: the block's bytes in a parameter
//      payload (`block_fits`: trivially copyable, written without
//      padding, within the payload);
//   6. scene/scene_encoder.hpp, scene/scene_encoder.cpp (or, for the
//      synthesizers' records, scene/scene_source_params) and
//      scene/scene_document.cpp (`encode_track`): the block in the scene
//      document and its tag;
//   7. tests: instruments_<kind>_test.cpp (listed in CMakeLists.txt),
//      instrument_factory_test.cpp, instruments_pooled_realtime_test.cpp
//      (no allocation while it renders) and scene_document_test.cpp.
#pragma once

#include <synth_core/synth/common/guitar_config.hpp>
#include <synth_core/synth/instrument/contract/additive_params.hpp>
#include <synth_core/synth/instrument/contract/fm_params.hpp>
#include <synth_core/synth/instrument/contract/instrument_update.hpp>
#include <synth_core/synth/instrument/contract/piano_params.hpp>
#include <synth_core/synth/instrument/contract/pluck_params.hpp>
#include <synth_core/synth/instrument/contract/sampler_params.hpp>
#include <synth_core/synth/instrument/contract/subtractive_params.hpp>

#include <cstddef>
#include <cstdint>
#include <variant>

namespace synth_core::modular {
struct InstrumentUpdate;
} // namespace synth_core::modular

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

// Each instrument acts only on its own variant and ignores every other one.
// Variants 5 and 8 both carry a GuitarConfig: the plucked-string guitar reads
// only its eleven numeric fields, the fretboard string model all of it.
struct InstrumentParameters {
    using Block = std::variant<ModularInstrumentUpdate, SubtractiveParams, AdditiveParams, FmParams,
                               PluckParams, GuitarConfig, SamplerParams, PianoParams, GuitarConfig>;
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

    // Variant 0: an update of the modular host in its packed form.
    [[nodiscard]] static InstrumentParameters
    modular(const ModularInstrumentUpdate& update) noexcept {
        return {Block{std::in_place_index<index_of(InstrumentVariant::Modular)>, update}};
    }
    // Variant 0: the host's own update, packed. Defined with the host
    // (modular/host), which knows its update kinds.
    [[nodiscard]] static InstrumentParameters
    modular(const modular::InstrumentUpdate& update) noexcept;
    // The packed update of variant 0, or null for every other variant.
    [[nodiscard]] const ModularInstrumentUpdate* modular_update() const noexcept {
        return std::get_if<index_of(InstrumentVariant::Modular)>(&block);
    }

    // Variant 4: the pluck model's tone.
    [[nodiscard]] static InstrumentParameters pluck(const PluckParams& params) noexcept {
        return {Block{std::in_place_index<index_of(InstrumentVariant::Pluck)>, params}};
    }
    // Variant 1: the subtractive instrument's tone.
    [[nodiscard]] static InstrumentParameters
    subtractive(const SubtractiveParams& params) noexcept {
        return {Block{std::in_place_index<index_of(InstrumentVariant::Subtractive)>, params}};
    }
    // Variant 2: the additive instrument's tone.
    [[nodiscard]] static InstrumentParameters additive(const AdditiveParams& params) noexcept {
        return {Block{std::in_place_index<index_of(InstrumentVariant::Additive)>, params}};
    }
    // Variant 3: the FM instrument's tone.
    [[nodiscard]] static InstrumentParameters fm(const FmParams& params) noexcept {
        return {Block{std::in_place_index<index_of(InstrumentVariant::Fm)>, params}};
    }
    // Variant 6: the sampler's tone.
    [[nodiscard]] static InstrumentParameters sampler(const SamplerParams& params) noexcept {
        return {Block{std::in_place_index<index_of(InstrumentVariant::Sampler)>, params}};
    }
    // Variant 7: the piano's tone.
    [[nodiscard]] static InstrumentParameters piano(const PianoParams& params) noexcept {
        return {Block{std::in_place_index<index_of(InstrumentVariant::Piano)>, params}};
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
    // The parameters of variant 1, or null for every other variant.
    [[nodiscard]] const SubtractiveParams* subtractive_params() const noexcept {
        return std::get_if<index_of(InstrumentVariant::Subtractive)>(&block);
    }
    // The parameters of variant 2, or null for every other variant.
    [[nodiscard]] const AdditiveParams* additive_params() const noexcept {
        return std::get_if<index_of(InstrumentVariant::Additive)>(&block);
    }
    // The parameters of variant 3, or null for every other variant.
    [[nodiscard]] const FmParams* fm_params() const noexcept {
        return std::get_if<index_of(InstrumentVariant::Fm)>(&block);
    }
    // The parameters of variant 6, or null for every other variant.
    [[nodiscard]] const SamplerParams* sampler_params() const noexcept {
        return std::get_if<index_of(InstrumentVariant::Sampler)>(&block);
    }
    // The parameters of variant 7, or null for every other variant.
    [[nodiscard]] const PianoParams* piano_params() const noexcept {
        return std::get_if<index_of(InstrumentVariant::Piano)>(&block);
    }

    friend bool operator==(const InstrumentParameters&, const InstrumentParameters&) = default;
};

} // namespace synth_core
