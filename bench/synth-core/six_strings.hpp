// The engine the synthesis benchmarks render: six fretboard-string tracks in
// standard tuning at 48 kHz, each string at a moderate level.
#pragma once

#include <synth_core/synth/engine/synth_engine.hpp>

#include <array>
#include <cstdint>

namespace synth_bench {

inline constexpr float sample_rate = 48000.0f;
inline constexpr std::array<std::uint8_t, 6> open_notes{40, 45, 50, 55, 59, 64};

inline synth_core::SynthEngine six_strings() {
    using namespace synth_core;
    EngineDescription description;
    for (std::size_t i = 0; i < open_notes.size(); ++i) {
        GuitarConfig config;
        config.open_note = open_notes[i];
        config.string_index = static_cast<std::uint8_t>(i);
        config.level = 0.45f;
        description.tracks.push_back(
            TrackDescription{InstrumentDescription::guitar_string(config), std::nullopt, 1.0f});
    }
    return SynthEngine::create(std::move(description), sample_rate).value();
}

} // namespace synth_bench
