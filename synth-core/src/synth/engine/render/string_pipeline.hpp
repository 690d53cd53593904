// The slots of the strings' pipeline: while the track pool renders a run in
// four stages (the strings' loops and attack, their body, their meter,
// level and pan, then the track mix and the master), each item under way (a
// few segments) holds its lanes of samples and its strings' planes in a
// slot of its own.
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
    // item holds up no other stage.
    static constexpr std::size_t slots = 6;
    // Segments an item of the stages takes, so that a hand-over from one
    // thread to the next comes once per this many segments.
    static constexpr std::size_t group = 4;
    static constexpr std::size_t lanes = generation::StringLanes::lanes;
    static constexpr std::size_t frames = SynthEngine::segment_frames;
    static_assert(generation::StringLanes::chunk_frames == frames,
                  "a segment is one chunk of the lanes");

    struct Slot {
        // How many segments the item holds, and each one's first frame in
        // the run and its length.
        std::size_t count = 0;
        std::array<std::size_t, group> starts{};
        std::array<std::size_t, group> lengths{};
        std::array<std::array<generation::Lanes, frames>, group> samples;
        std::array<float, group * 2 * lanes * frames> planes{};
        std::array<std::array<std::span<float>, lanes>, group> lefts;
        std::array<std::array<std::span<float>, lanes>, group> rights;
    };

    StringPipeline() noexcept {
        for (Slot& s : slot) {
            for (std::size_t g = 0; g < group; ++g) {
                for (std::size_t l = 0; l < lanes; ++l) {
                    const std::size_t at = (g * lanes + l) * 2 * frames;
                    s.lefts[g][l] = std::span(s.planes).subspan(at, frames);
                    s.rights[g][l] = std::span(s.planes).subspan(at + frames, frames);
                }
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
