// The contour envelope, function generator, additive and unison nodes in a
// small compiled patch: storage planned and built, and every node evaluated
// in evaluation order a block at a time, its inputs gathered from its
// cables, as the voice runtime will. Measured from the rendered samples.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {
namespace modular_shape_patch_test {

namespace m = synth_core::modular;

constexpr std::uint32_t function_id = 10;
constexpr std::uint32_t contour_id = 11;
constexpr std::uint32_t additive_id = 12;
constexpr std::uint32_t unison_id = 13;

// A one-shot function generator of one 100 ms segment to 0.5, whose
// "active" output gates a contour (attack 10 ms, sustain 1, release 250 ms);
// an additive node of three partials at levels 1, 0.5 and 0.25 and a
// unison of three sines 15 cents apart, both at the voice's frequency.
m::ModularPatch shape_patch() {
    using K = m::ModularNodeKind;
    using P = m::ParameterId;
    namespace t = modular_test_support;
    m::ModularPatch patch = t::oscillator_patch();
    m::PatchNode function =
        t::node(function_id, {K::FunctionGenerator{1, m::FunctionMode::OneShot}});
    function.parameters = m::AuthoredParameters::binary32(
        {{{P::SegmentTime, 0}, 100.0f}, {{P::SegmentValue, 0}, 0.5f}});
    m::PatchNode contour = t::node(contour_id, {K::ContourEnvelope{}});
    contour.parameters = m::AuthoredParameters::binary32(
        {{{P::Attack}, 10.0f}, {{P::Decay}, 0.0f}, {{P::Sustain}, 1.0f}, {{P::Release}, 250.0f}});
    m::PatchNode additive = t::node(additive_id, {K::Additive{3}});
    additive.parameters = m::AuthoredParameters::binary32({{{P::PartialLevel, 0}, 1.0f},
                                                           {{P::PartialLevel, 1}, 0.5f},
                                                           {{P::PartialLevel, 2}, 0.25f}});
    m::PatchNode unison = t::node(unison_id, {K::Unison{m::OscillatorShape::Sine, 3}});
    unison.parameters = m::AuthoredParameters::binary32({{{P::UnisonDetune}, 15.0f}});
    patch.nodes.insert(patch.nodes.end(), {function, contour, additive, unison});
    patch.cables.push_back(t::cable(function_id, 4, contour_id, 0));
    return patch;
}

struct Rendered {
    std::vector<float> function_value;
    std::vector<float> contour;
    std::vector<float> additive;
    std::vector<float> unison_left;

    friend bool operator==(const Rendered&, const Rendered&) = default;
    void reserve(std::size_t frames) {
        for (auto* list : {&function_value, &contour, &additive, &unison_left}) {
            list->reserve(frames);
        }
    }
};

struct ShapePatch {
    explicit ShapePatch(float voice_frequency) : blocks(make(voice_frequency)) {}

    static modular_test_support::NodeBlocks make(float voice_frequency) {
        m::CompiledPatch compiled = modular_test_support::compile_or_fail(shape_patch());
        auto storage = modular_test_support::NodeBlocks::plain_storage(compiled, rate);
        return {std::move(compiled), std::move(storage), rate, most_frames,
                m::VoiceContext<float>{voice_frequency, 69.0f, 1.0f, 1.0f, {}}};
    }

    void block(std::size_t frames) {
        blocks.block(frames);
        const std::uint32_t function = blocks.output_slot(function_id, 1);
        const std::uint32_t contour = blocks.output_slot(contour_id);
        const std::uint32_t additive = blocks.output_slot(additive_id);
        const std::uint32_t unison = blocks.output_slot(unison_id);
        for (std::size_t f = 0; f < frames; ++f) {
            out.function_value.push_back(blocks.slot(function, f));
            out.contour.push_back(blocks.slot(contour, f));
            out.additive.push_back(blocks.slot(additive, f));
            out.unison_left.push_back(blocks.slot(unison, f));
        }
    }

    void render(std::size_t frames, std::size_t block_size) {
        for (std::size_t done = 0; done < frames; done += block_size) {
            block(std::min(block_size, frames - done));
        }
    }

    static constexpr float rate = 48000.0f;
    static constexpr std::size_t most_frames = 256;
    modular_test_support::NodeBlocks blocks;
    Rendered out;
};

// The amplitude at `hz` of `signal` weighted by `window` (all 1 for none),
// a sine of amplitude 1 giving 1.
double amplitude_at(const std::vector<float>& signal, const std::vector<double>& window, double hz,
                    double rate) {
    const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    std::complex<double> phasor{1.0, 0.0};
    std::complex<double> sum{};
    double weights = 0.0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        sum += window[i] * static_cast<double>(signal[i]) * phasor;
        phasor *= turn;
        weights += window[i];
    }
    return 2.0 * std::abs(sum) / weights;
}

std::vector<double> hann(std::size_t n) {
    std::vector<double> window(n);
    for (std::size_t i = 0; i < n; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                         static_cast<double>(n));
    }
    return window;
}

// The frequency of the largest amplitude within ±`reach` Hz of `near`, on
// a 0.01 Hz grid.
double peak_near(const std::vector<float>& signal, double near, double reach, double rate) {
    const std::vector<double> window = hann(signal.size());
    double best = near;
    double best_amplitude = 0.0;
    for (double hz = near - reach; hz <= near + reach; hz += 0.01) {
        const double a = amplitude_at(signal, window, hz, rate);
        if (a > best_amplitude) {
            best_amplitude = a;
            best = hz;
        }
    }
    return best;
}

TEST(ShapeNodes, RenderTheSameSamplesInEveryBlockSizeWithoutAllocating) {
    constexpr std::size_t frames = 17000;
    Rendered reference;
    for (const std::size_t block : {std::size_t{1}, std::size_t{64}, std::size_t{256}}) {
        SCOPED_TRACE(block);
        ShapePatch patch(440.0f);
        patch.out.reserve(frames);
        const std::uint64_t allocations =
            base_core::testing::allocations_in([&] { patch.render(frames, block); });
        EXPECT_EQ(allocations, 0U);
        if (reference.contour.empty()) {
            reference = patch.out;
        } else {
            EXPECT_TRUE(patch.out == reference);
        }
    }

    // Frame numbers from 1. The function generator lands on 0.5 at frame
    // 4800 and then finishes, which drops the contour's gate there.
    const auto at = [](const std::vector<float>& list, std::size_t frame) {
        return list[frame - 1];
    };
    EXPECT_NE(at(reference.function_value, 4799), 0.5f);
    EXPECT_EQ(at(reference.function_value, 4800), 0.5f);
    // The 10 ms attack reaches 1 at frame 480.
    EXPECT_LT(at(reference.contour, 479), 1.0f);
    EXPECT_EQ(at(reference.contour, 480), 1.0f);
    EXPECT_EQ(at(reference.contour, 4799), 1.0f);
    // The release starts on frame 4800 and ends at 0 on its 12000th frame.
    EXPECT_LT(at(reference.contour, 4800), 1.0f);
    EXPECT_GT(at(reference.contour, 4800 + 11998), 0.0f);
    EXPECT_EQ(at(reference.contour, 4800 + 11999), 0.0f);
}

TEST(ShapeNodes, AdditivePartialsSoundAtTheirLevels) {
    ShapePatch patch(220.0f);
    patch.render(48000, 256);
    const std::vector<double> flat(patch.out.additive.size(), 1.0);
    struct Line {
        double hz;
        double db;
    };
    for (const Line& line : std::array<Line, 3>{{{220.0, 0.0}, {440.0, -6.02}, {660.0, -12.04}}}) {
        const double db =
            20.0 * std::log10(amplitude_at(patch.out.additive, flat, line.hz, ShapePatch::rate));
        EXPECT_NEAR(db, line.db, 0.1) << line.hz;
        std::printf("additive line %.1f Hz: %.3f dB\n", line.hz, db);
    }
}

TEST(ShapeNodes, UnisonLinesSitFifteenCentsApart) {
    ShapePatch patch(440.0f);
    patch.render(96000, 256); // 2 s: the window's lobes are ±1 Hz wide
    for (const double expected : {436.2, 440.0, 443.8}) {
        const double hz = peak_near(patch.out.unison_left, expected, 0.3, ShapePatch::rate);
        EXPECT_NEAR(hz, expected, 0.05);
        std::printf("unison line near %.1f Hz: %.2f Hz\n", expected, hz);
    }
}

} // namespace modular_shape_patch_test
} // namespace
