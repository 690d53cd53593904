// The polyphony law of instrument descriptions.
#include <synth_core/synth/instrument/contract/instrument_description.hpp>

#include <array>

namespace synth_core {
namespace {

// Per kind, in kind order: the default polyphony, and whether the kind
// always has exactly that many voices.
struct VoiceRow {
    std::uint64_t default_voices;
    bool fixed;
};

constexpr std::array<VoiceRow, 9> voice_rows{{
    {1, true},   // modular: see voice_count
    {16, false}, // subtractive
    {8, false},  // additive
    {16, false}, // FM
    {16, false}, // pluck
    {16, false}, // plucked-string guitar
    {16, false}, // sampler
    {32, false}, // piano
    {1, true},   // fretboard string model
}};
static_assert(voice_rows.size() == std::variant_size_v<InstrumentParameters::Block>);

} // namespace

std::uint64_t InstrumentDescription::voice_count() const noexcept {
    if (kind() == InstrumentVariant::Modular) {
        if (!polyphonic_patch) {
            return 1;
        }
        if (voices == 0) {
            return modular_polyphonic_voices;
        }
        return voices < most_instrument_voices ? voices : most_instrument_voices;
    }
    const VoiceRow& row = voice_rows[parameters.block.index()];
    if (row.fixed || voices == 0) {
        return row.default_voices;
    }
    return voices < most_instrument_voices ? voices : most_instrument_voices;
}

} // namespace synth_core
