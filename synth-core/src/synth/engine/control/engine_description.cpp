// The checks of an engine description, and the gain and voice-limit laws.
#include <synth_core/synth/engine/control/engine_description.hpp>
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>

#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/host/modular_host.hpp>
#include <synth_core/synth/mpe/mpe_routes.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace synth_core {
namespace {

bool is_modular(const TrackDescription& track) noexcept {
    return track.instrument.kind() == InstrumentVariant::Modular;
}

// The latency of an instrument that is known before it is built: only the
// modular host reports one that way, from its patch; every other kind (and
// a modular description without a patch) counts as 0 here.
float latency_before_build(const InstrumentDescription& description) noexcept {
    if (description.kind() != InstrumentVariant::Modular || !description.patch) {
        return 0.0f;
    }
    return modular::HostLatency::of(*description.patch);
}

// Tries the change on a default clock and discards the resulting clock; only the error matters,
// and the engine derives its own clock later.
std::expected<void, SynthError> check_transport(const TransportChange& change) {
    if (auto checked = MusicalClock::check_transport(TransportClock{}, change); !checked) {
        return std::unexpected(SynthError{SynthError::MusicalTime{checked.error()}});
    }
    return {};
}

std::expected<void, SynthError> check_replacement(const ReplacementOptions& replacement,
                                                  std::span<const TrackDescription> tracks) {
    // The loop below relies on this check: against a NaN reservation no latency would compare as
    // greater, and every track would pass.
    if (!replacement.is_valid()) {
        return std::unexpected(SynthError{
            SynthError::Replacement{ReplacementError{ReplacementError::InvalidParameters{}}}});
    }
    const float reservation = replacement.latency_reservation;
    for (const TrackDescription& track : tracks) {
        const float latency = is_modular(track) ? latency_before_build(track.instrument) : 0.0f;
        // A latency equal to the reservation is accepted. Instruments that count as 0 can never
        // exceed it, because a valid reservation is not negative.
        if (latency > reservation) {
            return std::unexpected(SynthError{SynthError::Replacement{
                ReplacementError{ReplacementError::LatencyAboveCeiling{latency, reservation}}}});
        }
    }
    return {};
}

// The MIDI input routes against the tracks: a route names its tracks by
// byte, so the instrument kinds of the first 256 tracks decide every route.
std::expected<void, SynthError> check_routes(std::span<const MpeInputConfig> routes,
                                             std::span<const TrackDescription> tracks) {
    std::array<std::uint32_t, MpeRoutes::track_flags> kinds{};
    // Only this many entries are passed on, so the unused zeros in the array are not mistaken for
    // tracks of kind 0.
    const std::size_t named = std::min(tracks.size(), kinds.size());
    for (std::size_t i = 0; i < named; ++i) {
        kinds[i] = static_cast<std::uint32_t>(tracks[i].instrument.kind());
    }
    if (auto checked =
            MpeRoutes::check_description(routes, std::span(kinds).first(named)).as_result();
        !checked) {
        return std::unexpected(SynthError{SynthError::Preparation{std::move(checked.error())}});
    }
    return {};
}

} // namespace

// Both ranges include their ends: a reservation of 0 is valid, while the tail capacity must be at
// least 1.
bool ReplacementOptions::is_valid() const noexcept {
    const bool reservation_valid = std::isfinite(latency_reservation) &&
                                   latency_reservation >= 0.0f &&
                                   latency_reservation <= most_latency_reservation;
    return reservation_valid && tail_capacity >= 1 && tail_capacity <= most_tail_slots;
}

float sanitize_gain(float gain) noexcept {
    return std::isfinite(gain) ? std::clamp(gain, 0.0f, highest_gain) : 1.0f;
}

// Zero stands for the default and is tested first, since the clamp alone would turn it into the
// lowest limit.
std::uint64_t sanitize_voice_limit(std::uint64_t limit) noexcept {
    return limit == 0 ? default_voice_limit
                      : std::clamp(limit, lowest_voice_limit, highest_voice_limit);
}

// Returns the first error found, in the order transport, effect buses, input routes, work budget,
// replacement. It changes nothing, so it can run before any instrument is built.
std::expected<void, SynthError> EngineDescription::check(const EngineOptions& options) const {
    if (transport) {
        if (auto checked = check_transport(*transport); !checked) {
            return checked;
        }
    }
    if (auto buses = options.effect_buses.check(tracks.size()); !buses) {
        return std::unexpected(SynthError{SynthError::EffectGraph{std::move(buses.error())}});
    }
    if (auto routes = check_routes(options.input_routes, tracks); !routes) {
        return routes;
    }
    // A work budget needs every track to be modular. The error names the first that is not: with
    // two modular tracks followed by a piano, the index is 2.
    if (options.work_budget) {
        const auto other = std::find_if(tracks.begin(), tracks.end(),
                                        [](const TrackDescription& t) { return !is_modular(t); });
        if (other != tracks.end()) {
            const auto index = static_cast<std::uint64_t>(other - tracks.begin());
            return std::unexpected(SynthError{
                SynthError::GraphWork{GraphWorkError{GraphWorkError::NoWorkModel{index}}}});
        }
    }
    if (options.replacement) {
        return check_replacement(*options.replacement, tracks);
    }
    return {};
}

// Looks only at samplers, modular patches and piano banks, and stops at the first that the budget
// has not admitted. Other kinds pass unexamined.
std::expected<void, AdmissionError>
EngineDescription::check_admitted(const dsp_core::MemoryBudget& budget) const noexcept {
    for (const TrackDescription& track : tracks) {
        const InstrumentDescription& instrument = track.instrument;
        // A sampler without a sample is refused, whereas a modular track without a patch or a
        // piano without a bank passes.
        if (instrument.kind() == InstrumentVariant::Sampler &&
            (!instrument.sample || !instrument.sample->admitted_to(budget))) {
            return std::unexpected(AdmissionError{AdmissionError::UnadmittedAssets{}});
        }
        if (instrument.kind() == InstrumentVariant::Modular && instrument.patch) {
            // Compares by the identity of the budget, and hands on the patch's own error instead
            // of the general one used for samples.
            if (auto admitted =
                    modular::CompiledPatch::admission_state(*instrument.patch, budget.identity());
                !admitted) {
                return std::unexpected(std::move(admitted.error()));
            }
        }
        if (instrument.kind() == InstrumentVariant::Piano && instrument.piano_bank) {
            // One layer outside the budget is enough to refuse the whole description.
            for (const PianoLayer& layer : instrument.piano_bank->layers()) {
                if (!layer.sample->admitted_to(budget)) {
                    return std::unexpected(AdmissionError{AdmissionError::UnadmittedAssets{}});
                }
            }
        }
    }
    return {};
}

} // namespace synth_core
