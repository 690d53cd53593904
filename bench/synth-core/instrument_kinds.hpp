// The instrument kinds as the benchmarks and the note renderer build them
// at a rate: every pooled kind with its default tone, the sampler over one
// second of a 220 Hz sine at 44.1 kHz looped whole (so that every voice
// sounds until it is struck again), the piano without a bank (modal
// voices), and the modular instrument playing the filtered vca patch as the
// factory builds it.
#pragma once

#include <synth_core/synth/factory/instrument_factory.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/instruments/guitar/guitar_synth.hpp>
#include <synth_core/synth/instruments/models/additive/additive_synth.hpp>
#include <synth_core/synth/instruments/models/fm/fm_synth.hpp>
#include <synth_core/synth/instruments/models/sampler/sampler_synth.hpp>
#include <synth_core/synth/instruments/models/subtractive/subtractive_synth.hpp>
#include <synth_core/synth/instruments/piano/piano_synth.hpp>

#include "vca_patch.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

namespace instrument_kinds {

enum class Kind : std::uint8_t { Guitar, Subtractive, Additive, Fm, Sampler, Piano, Modular };

struct Named {
    std::string_view name;
    Kind kind;
};

inline constexpr std::array<Named, 7> kinds{{{"guitar", Kind::Guitar},
                                             {"subtractive", Kind::Subtractive},
                                             {"additive", Kind::Additive},
                                             {"fm", Kind::Fm},
                                             {"sampler", Kind::Sampler},
                                             {"piano", Kind::Piano},
                                             {"modular", Kind::Modular}}};

[[nodiscard]] inline std::optional<Kind> kind_named(std::string_view name) {
    for (const Named& named : kinds) {
        if (named.name == name) {
            return named.kind;
        }
    }
    return std::nullopt;
}

[[nodiscard]] inline std::shared_ptr<const synth_core::SampleBuffer> looped_sine_sample() {
    std::vector<float> frames(44100);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = static_cast<float>(
            std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / 44100.0));
    }
    return synth_core::SampleBuffer::create(std::move(frames), {}, 44100);
}

// The instrument of `kind` with `voices` voices at `rate`; null when the
// factory refuses the modular patch.
[[nodiscard]] inline synth_core::InstrumentBox make(Kind kind, std::uint64_t voices, float rate) {
    using namespace synth_core;
    switch (kind) {
    case Kind::Guitar:
        return std::make_unique<GuitarSynth>(voices, GuitarConfig{}, rate);
    case Kind::Subtractive:
        return std::make_unique<SubtractiveSynth>(voices, SubtractiveParams{}, rate);
    case Kind::Additive:
        return std::make_unique<AdditiveSynth>(voices, AdditiveParams{}, rate);
    case Kind::Fm:
        return std::make_unique<FmSynth>(voices, FmParams{}, rate);
    case Kind::Sampler: {
        SamplerParams tone;
        tone.root_key = 57;
        tone.looping = true;
        return std::make_unique<SamplerSynth>(voices, looped_sine_sample(), tone, rate);
    }
    case Kind::Piano:
        return std::make_unique<PianoSynth>(voices, nullptr, PianoParams{}, rate);
    case Kind::Modular: {
        auto built = InstrumentFactory::build(
            InstrumentDescription::modular(vca_patch::compile(vca_patch::filtered()), voices),
            rate);
        return built ? std::move(*built) : nullptr;
    }
    }
    return nullptr;
}

} // namespace instrument_kinds
