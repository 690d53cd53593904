// One graph sample of a voice whose graph signals are binary64, over its
// wide carrier:
//    1. the four lanes, binary64;
//    2. the pitch-offset smoother's step while active (P, else 0); at P
//       exactly 0 with a setting of exactly 0 under the key-pitch flag it
//       switches itself off;
//    3. the frequency from the carrier's pitch with lane 0 and P;
//    4. the sample's `WideVoiceInputs`;
//    5. timed: the gate into its history when the metadata keeps one;
//    6. each unit delay publishes its held value (a wide value node's
//       binary64 one, a binary32 unit delay's widened, else 0); timed: its
//       histories;
//    7. each node in evaluation order: inputs gathered (ordinary or
//       precise sums by the mapping law, through the wide ring when timed)
//       into the secondary slots, controls advanced, then
//       `NodeRuntime::evaluate_node` (binary64 where the kind has a binary64
//       form, else its binary32 adapter through the carrier's scratch); a
//       failure ends the sample there; timed: the node's histories. A unit
//       delay is not evaluated: its output stays the value it published,
//       whichever side of it its readers run;
//    8. each unit delay latches its input 0 (0 when not finite, else within
//       ±1e6; a binary32 unit delay rounds it and clamps again);
//    9. timed: the ring's position advances;
//   10. the transport advances (a voice with a musical clock, running);
//   11. the output node's first two slots, rounded to binary32.
//
// The ordinary variants serve the block render forms, the checked ones the
// staged render (where a source may fail and its failure comes back). Broken
// shapes are program faults: "construction bound wide graph" (no carrier),
// "wide transport" (a timed variant without the wide ring), "compiled wide
// timing" (without the metadata), a ring index, input count, output span or
// node index out of range, a unit delay without its input. Nothing
// allocates.
#pragma once

#include <synth_core/synth/common/staged_work_tally.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/voice_context.hpp>

#include <cstdint>
#include <expected>

namespace synth_core::modular {

struct ModularVoice;

// The per-graph-sample facts of a wide graph.
using WideVoiceInputs = VoiceContext<double>;

struct EpochSample {
    float left = 0.0f;
    float right = 0.0f;
    friend constexpr bool operator==(const EpochSample&, const EpochSample&) = default;
};

// The node that failed (its id in the compiled patch) and its failure.
struct EpochFailure {
    std::uint32_t node = 0;
    phase_reconstruction::MomentSourceError failure{};
    friend bool operator==(const EpochFailure&, const EpochFailure&) = default;
};

using EpochResult = std::expected<EpochSample, EpochFailure>;

struct WideEpoch {
    // Untimed and timed, ordinary and checked. The sources' work adds into
    // `work`.
    [[nodiscard]] static EpochResult render(ModularVoice& voice, StagedWorkTally& work) noexcept;
    [[nodiscard]] static EpochResult render_timed(ModularVoice& voice,
                                                  StagedWorkTally& work) noexcept;
    [[nodiscard]] static EpochResult render_checked(ModularVoice& voice,
                                                    StagedWorkTally& work) noexcept;
    [[nodiscard]] static EpochResult render_timed_checked(ModularVoice& voice,
                                                          StagedWorkTally& work) noexcept;
};

} // namespace synth_core::modular
