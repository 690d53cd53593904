// The strings of a chord rendered together, as the lanes of one loop.
//
// Each fretboard string runs a long serial chain per sample (loop, attack,
// five body filters, meter, smoothers), so one string alone leaves most of
// the processor idle. Six strings side by side, each in its own lane of a
// vector, run that chain once for all of them. A string renders in a lane
// only where nothing can end it early within the chunk (its loop keeps
// ringing throughout, no gate ramp is under way); any other string renders
// on its own as before. Every lane does its string's own operations in the
// same order, so the samples are the ones each string renders alone.
#pragma once

#include "synth/generation/lanes.hpp"

#include <cstddef>
#include <span>

namespace synth_core {

class GuitarStringSynth;
class InstrumentModel;

namespace generation {

struct StringLanes {
    StringLanes() = delete;

    // The strings one loop renders side by side.
    static constexpr std::size_t lanes = 8;
    // The most frames the lanes render in one go (the string's own chunk).
    static constexpr std::size_t chunk_frames = 256;

    // The fretboard string model behind `source` (directly or inside its
    // sustain wrapper), or null when the source is another instrument.
    [[nodiscard]] static GuitarStringSynth* string_of(InstrumentModel& source) noexcept;

    // strings[i]->render(lefts[i], rights[i]) for every i, with the same
    // samples and states as those calls; every plane holds at least
    // `frames` frames.
    static void render(std::span<GuitarStringSynth* const> strings,
                       std::span<const std::span<float>> lefts,
                       std::span<const std::span<float>> rights, std::size_t frames) noexcept;

    // Whether render would take every one of `strings` (two to eight) into
    // the lanes for the next `frames` (at most one render chunk): each
    // sounds, and nothing can end it within them.
    [[nodiscard]] static bool all_in_lanes(std::span<GuitarStringSynth* const> strings,
                                           std::size_t frames) noexcept;

    // The three parts of rendering samples.size() frames of `group` in the
    // lanes (lane l is group[l]), which share no state, so that each part of
    // a chunk may run on its own thread while another part runs on the
    // chunk before: the loops and the attack into `samples`; the body of
    // each sample in place; the meter, level and pan of the body's output
    // added into the planes lefts[index[l]] and rights[index[l]] from `at`.
    static void render_dry(std::span<GuitarStringSynth* const> group,
                           std::span<Lanes> samples) noexcept;
    static void render_body(std::span<GuitarStringSynth* const> group,
                            std::span<Lanes> samples) noexcept;
    static void render_levels(std::span<GuitarStringSynth* const> group,
                              std::span<const std::size_t> index,
                              std::span<const std::span<float>> lefts,
                              std::span<const std::span<float>> rights, std::size_t at,
                              std::span<const Lanes> samples) noexcept;

private:
    struct WetLanes;

    // Renders `frames` (at most one render chunk) of every string in
    // `group` (at most eight), all of which fit a lane, into the planes
    // lefts[index[l]] and rights[index[l]] from `at`.
    static void render_lanes(std::span<GuitarStringSynth* const> group,
                             std::span<const std::size_t> index,
                             std::span<const std::span<float>> lefts,
                             std::span<const std::span<float>> rights, std::size_t at,
                             std::size_t frames) noexcept;
};

} // namespace generation
} // namespace synth_core
