// The slots of the strings' pipeline: while the track pool renders a run in
// three stages (the strings' loops and attack, their body and output stage,
// then the track mix and the master), each segment under way holds its dry
// lanes and its strings' planes in a slot of its own.
#pragma once

#include <synth_core/synth/engine/synth_engine.hpp>

#include "synth/generation/lanes.hpp"
#include "synth/generation/string_lanes.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace synth_core {

struct StringPipeline {
    // Segments under way at once: enough that a stage that is late for one
    // segment holds up no other stage.
    static constexpr std::size_t slots = 8;
    static constexpr std::size_t lanes = generation::StringLanes::lanes;
    static_assert(generation::StringLanes::chunk_frames == SynthEngine::segment_frames,
                  "a segment is one chunk of the lanes");

    struct Slot {
        std::array<generation::Lanes, SynthEngine::segment_frames> dry;
        std::array<float, 2 * lanes * SynthEngine::segment_frames> planes{};
        std::array<std::span<float>, lanes> lefts;
        std::array<std::span<float>, lanes> rights;
    };

    StringPipeline() noexcept {
        for (Slot& s : slot) {
            for (std::size_t l = 0; l < lanes; ++l) {
                s.lefts[l] = std::span(s.planes).subspan(2 * l * SynthEngine::segment_frames,
                                                         SynthEngine::segment_frames);
                s.rights[l] = std::span(s.planes).subspan((2 * l + 1) * SynthEngine::segment_frames,
                                                          SynthEngine::segment_frames);
            }
        }
        for (std::size_t l = 0; l < lanes; ++l) {
            index[l] = l;
        }
    }

    std::array<Slot, slots> slot;
    // The run's strings in track order, lane l the l-th.
    std::array<GuitarStringSynth*, lanes> strings{};
    std::array<std::size_t, lanes> index{};
};

} // namespace synth_core
