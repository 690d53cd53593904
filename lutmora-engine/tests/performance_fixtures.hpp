// Documents, requests and whole renders for the performance renderer's and
// the exports' tests.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/offline_renderer.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>

#include "domain_notation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace performance_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;

inline const Frets e_major{o, f(2), f(2), f(1), o, o};
inline const Frets a_minor{x, o, f(2), f(2), f(1), o};
inline const Frets rest{x, x, x, x, x, x};

// `count` steps of `beats` beats at `bpm`, E major and A minor in turn; the
// draft is an E major sketch.
[[nodiscard]] inline Document progression(std::size_t count, std::uint8_t beats,
                                          std::uint16_t bpm) {
    Document document;
    document.bpm = bpm;
    document.draft = shape("E", e_major);
    for (std::size_t i = 0; i < count; ++i) {
        document.steps.push_back(
            Step{i % 2 == 0 ? shape("E", e_major) : shape("Am", a_minor), beats, {}, {}});
    }
    return document;
}

[[nodiscard]] inline std::uint32_t request(PerformanceMode mode, bool loop = false,
                                           std::uint8_t current_beats = 4,
                                           std::uint8_t repeats = 1) {
    return PerformanceOptions{mode, loop, current_beats, repeats}.packed();
}

[[nodiscard]] inline PreparedPerformance prepared(const Document& document, std::uint32_t options,
                                                  PlayingStyle style = PlayingStyle::Strum,
                                                  std::uint32_t rate = 48'000) {
    auto performance = render_performance(document, options, style, rate, SoundSettings{});
    if (!performance) {
        // GoogleTest reports the sentence as the test's failure.
        throw std::runtime_error(performance.error());
    }
    return std::move(*performance);
}

// Two one-beat steps, E major and A minor, at 240 BPM, prepared once:
// 24000 frames at 48 kHz.
[[nodiscard]] inline const PreparedPerformance& short_progression() {
    static const PreparedPerformance performance =
        prepared(progression(2, 1, 240), request(PerformanceMode::Progression));
    return performance;
}

// Two planes of a render.
struct Planes {
    std::vector<float> left;
    std::vector<float> right;

    friend bool operator==(const Planes&, const Planes&) = default;
};

// `frames` frames of a fresh render of `performance`, in blocks of `block`.
[[nodiscard]] inline Planes render_in_blocks(const PreparedPerformance& performance,
                                             std::uint64_t frames, std::size_t block) {
    auto renderer = performance::build_offline_engine(performance);
    EXPECT_TRUE(renderer.has_value()) << renderer.error();
    Planes planes{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::uint64_t at = 0; at < frames && renderer; at += block) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block, frames - at));
        const auto rendered = performance::render_stereo(*renderer, performance,
                                                         std::span(planes.left).subspan(at, n),
                                                         std::span(planes.right).subspan(at, n));
        if (!rendered) {
            ADD_FAILURE() << rendered.error();
            break;
        }
    }
    return planes;
}

} // namespace performance_test
