// The validation of a piano bank.
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>

#include <fmt/format.h>

#include <cmath>

namespace synth_core {
namespace {

AudioError invalid(std::string text) {
    return AudioError{AudioError::InvalidInput{std::move(text)}};
}

} // namespace

std::expected<std::shared_ptr<const PianoBank>, AudioError>
PianoBank::create(std::vector<PianoLayer> layers, std::vector<std::uint16_t> velocity_map) {
    if (layers.empty()) {
        return std::unexpected(invalid("a piano bank needs at least one layer"));
    }
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!layers[i].sample || layers[i].sample->frames() == 0) {
            return std::unexpected(invalid(fmt::format("piano layer {} has no sample frames", i)));
        }
        // A layer's gain has no default to fall back on: it multiplies
        // every frame the layer plays, so a non-finite one would sound as
        // NaN or infinite audio. The fine tune needs no check: the
        // increment law counts a non-finite pitch as 0 cents.
        if (!std::isfinite(layers[i].gain)) {
            return std::unexpected(
                invalid(fmt::format("piano layer {} has a gain that is not finite", i)));
        }
    }
    if (velocity_map.size() != map_entries) {
        return std::unexpected(invalid(fmt::format("a piano velocity map holds {} entries, not {}",
                                                   map_entries, velocity_map.size())));
    }
    for (std::size_t e = 0; e < velocity_map.size(); ++e) {
        if (velocity_map[e] >= layers.size()) {
            return std::unexpected(
                invalid(fmt::format("piano velocity map entry {} names layer {} of {}", e,
                                    velocity_map[e], layers.size())));
        }
    }
    return std::shared_ptr<const PianoBank>(
        new PianoBank(std::move(layers), std::move(velocity_map)));
}

} // namespace synth_core
