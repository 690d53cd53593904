// What an engine is built from: its tracks, transport, playback and limits,
// and the optional facilities installed after the core.
#pragma once

#include <synth_core/synth/common/transport_clock.hpp>
#include <synth_core/synth/engine/budget/work_budget.hpp>
#include <synth_core/synth/instrument/contract/instrument_description.hpp>
#include <synth_core/synth/mpe/mpe_input_config.hpp>
#include <synth_core/synth/playback/note_sequence.hpp>
#include <synth_core/synth/playback/playback_state.hpp>

#include <fx_core/graph/buses/effect_buses.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace dsp_core {
class MemoryBudget;
} // namespace dsp_core

namespace synth_core {

struct AdmissionError;
struct SynthError;

// One track: its instrument, an optional note sequence for its playback
// sequencer, and its linear gain (non-finite → 1, then 0 ..= 4).
struct TrackDescription {
    InstrumentDescription instrument;
    std::optional<NoteSequence> sequence{};
    float gain = 1.0f;
};

// Track replacement: old-tail slots per track (1 ..= 64) and the latency
// ceiling of replacement instruments (0 ..= 65536 frames).
struct ReplacementOptions {
    std::uint64_t tail_capacity = 1;
    float latency_reservation = 0.0f;

    // Both within their ranges, the reservation finite.
    [[nodiscard]] bool is_valid() const noexcept;
};

// The optional facilities of a full description.
struct EngineOptions {
    std::optional<ReplacementOptions> replacement{};
    std::optional<WorkBudget> work_budget{};
    fx_core::EffectBuses effect_buses{};
    std::vector<MpeInputConfig> input_routes{}; // one per MIDI input
};

// The core of an engine. Consumed by construction.
struct EngineDescription {
    // The initial playback: LoopOff and Stop leave playback stopped at frame
    // 0; Loop enables the loop over [start, end) when end > start (else as
    // LoopOff); Play plays from frame 0; Seek sets the position.
    PlaybackControl playback = PlaybackControl::stop();
    // The initial transport change; absent: 120 BPM at position 0, running.
    std::optional<TransportChange> transport{};
    std::vector<TrackDescription> tracks{}; // track index = position
    // The engine-wide limit of sounding voices: 0 → 128, else 8 ..= 1024.
    std::uint64_t voice_limit = 0;
    // Linear: non-finite → 1, then 0 ..= 4.
    float master_gain = 1.0f;

    // The whole description's checks, in order, first failure wins:
    //   1. a given transport position must be finite with |position| ≤ 2^53
    //      and a given tempo finite in (0, 1000000] (MusicalTime);
    //   2. the effect buses against the track count (EffectBuses::check,
    //      EffectGraph);
    //   3. the MIDI input routes (MpeRoutes::check_description over each
    //      track's instrument kind, only a modular track taking a zone;
    //      Preparation);
    //   4. with a work budget every track must be modular (GraphWork,
    //      NoWorkModel with the first other track);
    //   5. with replacement, the reservation must be finite in 0 ..= 65536
    //      and the tail capacity in 1 ..= 64 (Replacement,
    //      InvalidParameters), and no modular track's latency may exceed the
    //      reservation (LatencyAboveCeiling).
    [[nodiscard]] std::expected<void, SynthError> check(const EngineOptions& options) const;

    // Whether what the tracks play was paid for from `budget` (compared by
    // identity), track by track: a sampler's sound, and every layer of a
    // piano's bank, must have been admitted to it (UnadmittedAssets
    // otherwise); the other kinds this build knows carry no prepared
    // payload.
    [[nodiscard]] std::expected<void, AdmissionError>
    check_admitted(const dsp_core::MemoryBudget& budget) const noexcept;
};

// The limits the checks and the construction enforce.
inline constexpr std::uint64_t default_voice_limit = 128;
inline constexpr std::uint64_t lowest_voice_limit = 8;
inline constexpr std::uint64_t highest_voice_limit = 1024;
inline constexpr float highest_gain = 4.0f;
inline constexpr std::uint64_t most_tail_slots = 64;
inline constexpr float most_latency_reservation = 65536.0f;

// Non-finite → 1, then clamped to 0 ..= 4.
[[nodiscard]] float sanitize_gain(float gain) noexcept;

// 0 → 128, else clamped to 8 ..= 1024.
[[nodiscard]] std::uint64_t sanitize_voice_limit(std::uint64_t limit) noexcept;

} // namespace synth_core
