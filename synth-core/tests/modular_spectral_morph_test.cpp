// The spectral morph node as a voice builds it: its spectrum prepared from
// the patch's asset into the instrument's resources, its storage planned
// and built from them, and the node evaluated in a small compiled patch a
// block at a time, its inputs gathered from its cables, as the voice
// runtime does.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/nodes/resources/plan.hpp>
#include <synth_core/synth/modular/nodes/resources/prepared_resources.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace {
namespace modular_spectral_morph_test {

namespace m = synth_core::modular;
namespace t = modular_test_support;
using K = m::ModularNodeKind;
using P = m::ParameterId;
using dsp_core::StorageSize;

constexpr double tau = 2.0 * std::numbers::pi;
constexpr m::SpectrumId bank_id{7};
constexpr m::SpectrumId other_id{8};

// Three frames of two partials: (ratio, level, phase).
m::SpectrumAsset three_frames() {
    return m::SpectrumAsset{bank_id,
                            {{{1.0f, 1.0f, 0.0f}, {2.0f, 0.5f, 0.25f}},
                             {{1.0f, 0.25f, 0.5f}, {3.0f, 0.5f, 0.875f}},
                             {{1.5f, 0.75f, 0.125f}, {2.5f, 0.25f, 0.625f}}}};
}

m::PatchNode spectral(std::uint32_t id, std::uint8_t partials, m::SpectrumId bank,
                      m::SpectralInterpolation interpolation, float position) {
    m::PatchNode node = t::node(id, {K::SpectralMorph{partials, bank, interpolation}});
    node.parameters = m::AuthoredParameters::binary32({{{P::MorphPosition}, position}});
    return node;
}

TEST(PreparedSpectrum, PreparesBothFormsAndThePhaseStepTheShortWay) {
    const m::PreparedSpectrum spectrum = m::PreparedSpectrum::prepare(three_frames(), 2);
    ASSERT_EQ(spectrum.frames.size(), 3U);
    const m::PreparedPartial& quarter = spectrum.frames[0][1];
    EXPECT_EQ(quarter.ratio, 2.0f);
    EXPECT_EQ(quarter.amplitude, 0.5f);
    EXPECT_EQ(quarter.phase_cycles, 0.25);
    // a sin(θ + 2πp) = a cos 2πp sin θ + a sin 2πp cos θ.
    EXPECT_NEAR(quarter.sine, 0.0, 1e-15);
    EXPECT_EQ(quarter.cosine, 0.5);
    // 0.25 to 0.875 is −0.375 the short way; 0 to 0.5 is the half turn,
    // taken backwards; the last frame has no step.
    EXPECT_EQ(quarter.phase_step, -0.375);
    EXPECT_EQ(spectrum.frames[0][0].phase_step, -0.5);
    EXPECT_EQ(spectrum.frames[2][0].phase_step, 0.0);
}

TEST(PreparedSpectrum, FillsShortFramesAndAnEmptyAssetWithSilentPartials) {
    const m::PreparedSpectrum filled = m::PreparedSpectrum::prepare(three_frames(), 4);
    for (const auto& frame : filled.frames) {
        ASSERT_EQ(frame.size(), 4U);
        EXPECT_EQ(frame[3], m::PreparedPartial{});
        EXPECT_EQ(frame[3].amplitude, 0.0f);
    }
    const m::PreparedSpectrum empty =
        m::PreparedSpectrum::prepare(m::SpectrumAsset{bank_id, {}}, 3);
    ASSERT_EQ(empty.frames.size(), 1U);
    EXPECT_EQ(empty.frames[0], std::vector<m::PreparedPartial>(3));
    EXPECT_EQ(empty.bracket(0.5), (m::SpectrumBracket{0, 0, 0.0}));
}

// Two morph nodes on one asset (2 and 3 partials), one on another asset,
// and the oscillator of the test patch.
m::ModularPatch two_asset_patch() {
    m::ModularPatch patch = t::oscillator_patch();
    patch.spectra = {three_frames(), m::SpectrumAsset{other_id, {{{1.0f, 1.0f, 0.0f}}}}};
    patch.nodes.push_back(spectral(10, 2, bank_id, m::SpectralInterpolation::Polar, 0.0f));
    patch.nodes.push_back(spectral(11, 3, bank_id, m::SpectralInterpolation::Cartesian, 0.5f));
    patch.nodes.push_back(spectral(12, 1, other_id, m::SpectralInterpolation::Polar, 0.0f));
    return patch;
}

TEST(SpectralMorphResources, EachNodeGetsItsAssetsSpectrumThroughThePreparedResources) {
    const m::CompiledPatch compiled = t::compile_or_fail(two_asset_patch());
    auto plan = m::ResourcePlan::build(compiled, {}, 48000.0f);
    ASSERT_TRUE(plan.has_value());
    const m::StorageRecipe recipe = plan->recipe;
    const m::PreparedResources resources = m::ResourcePlan::prepare(*plan, std::nullopt);
    const auto index = [&](std::uint32_t id) {
        return compiled.program.find_node(m::NodeId{id}).value();
    };
    const auto slot = [&](std::uint32_t id) {
        return resources.slots()[index(id)].get();
    };
    // Only the morph nodes have a resource; both readers of one asset share
    // one spectrum, every frame holding the partials of the larger.
    EXPECT_EQ(slot(1), nullptr);
    ASSERT_NE(slot(10), nullptr);
    ASSERT_NE(slot(12), nullptr);
    EXPECT_EQ(slot(10)->spectrum, slot(11)->spectrum);
    EXPECT_NE(slot(10)->spectrum, slot(12)->spectrum);
    for (const auto& frame : slot(10)->spectrum->frames) {
        EXPECT_EQ(frame.size(), 3U);
    }
    EXPECT_EQ(slot(12)->spectrum->frames.size(), 1U);

    // The voice's storage refers to those very spectra, in its own form.
    auto storages =
        m::PreparedResources::collect_for_voice(compiled, 0, resources, recipe, 48000.0f);
    ASSERT_TRUE(storages.has_value());
    for (const std::uint32_t id : {10U, 11U, 12U}) {
        SCOPED_TRACE(id);
        const auto* state = (*storages)[index(id)].state.get_if<m::StorageKind::SpectralMorph>();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(&(*state)->spectrum(), slot(id)->spectrum.get());
        EXPECT_EQ((*state)->representation(), id == 11 ? 1 : 0);
        EXPECT_TRUE((*state)->restart_pending());
    }

    // A twin's resources hand out the same spectra.
    const m::PreparedResources twin = m::PreparedResources::build(resources, resources.counts());
    EXPECT_EQ(twin.slots()[index(11)].get()->spectrum, slot(11)->spectrum);
}

TEST(SpectralMorphStorage, BuildsExactlyWhatItsRowPlans) {
    for (const std::uint8_t partials :
         {std::uint8_t{1}, std::uint8_t{3}, std::uint8_t{4}, std::uint8_t{64}}) {
        SCOPED_TRACE(static_cast<int>(partials));
        const m::CompiledNode node =
            t::compiled_node({K::SpectralMorph{partials, bank_id, {}}},
                             [](m::ModularPatch& patch) { patch.spectra = {three_frames()}; });
        const auto row = m::NodeStorageRow::plan(node, false, 48000.0f);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->construction.storage_kind, m::StorageKind::SpectralMorph);
        // The node, its partials in one list and, from four on, the cache.
        const bool cached = partials >= 4;
        const StorageSize state{sizeof(m::SpectralBankNode) + partials * sizeof(m::PartialState) +
                                    (cached ? sizeof(m::EnvelopeCache) : 0),
                                cached ? 3U : 2U};
        EXPECT_EQ(m::state_cost(node.storage_kind, node.laws.phase_source, node.tag(), partials),
                  state);
        const StorageSize controls = *m::NodeControlStorage::size(row->controls);
        EXPECT_EQ(row->total, (StorageSize{controls.bytes + state.bytes,
                                           controls.allocations + state.allocations}));

        // Building it takes exactly the planned allocations: the spectrum is
        // the resources', shared, not copied.
        const auto spectrum = std::make_shared<const m::PreparedSpectrum>(
            m::PreparedSpectrum::prepare(three_frames(), partials));
        const m::NodeResources resources(std::nullopt, spectrum);
        std::optional<m::NodeStorage> storage;
        const std::uint64_t allocations = base_core::testing::allocations_in([&] {
            storage.emplace(
                m::NodeStorage::build(node, 1, node.parameters, *row, 48000.0f, resources).value());
        });
        EXPECT_EQ(allocations, row->total.allocations);
        const auto& bank = (*storage->state.get_if<m::StorageKind::SpectralMorph>())->bank();
        EXPECT_EQ(bank.partials.size(), partials);
        EXPECT_EQ(bank.cache != nullptr, cached);
        // The test's, the record's and the node's.
        EXPECT_EQ(spectrum.use_count(), 3);
    }
}

// Two voices of one instrument of `two_asset_patch`.
struct TwoVoices {
    TwoVoices() {
        compiled = t::compile_or_fail(two_asset_patch());
        auto plan = m::ResourcePlan::build(compiled, {}, 48000.0f);
        EXPECT_TRUE(plan.has_value());
        const m::StorageRecipe recipe = plan->recipe;
        resources.emplace(m::ResourcePlan::prepare(*plan, std::nullopt));
        for (const std::uint32_t voice : {0U, 1U}) {
            voices.push_back(m::PreparedResources::collect_for_voice(compiled, voice, *resources,
                                                                     recipe, 48000.0f)
                                 .value());
        }
    }
    [[nodiscard]] m::SpectralBankNode& morph(std::size_t voice, std::uint32_t id) {
        const std::size_t k = compiled.program.find_node(m::NodeId{id}).value();
        return **voices[voice][k].state.get_if<m::StorageKind::SpectralMorph>();
    }
    [[nodiscard]] const std::vector<float>& controls(std::uint32_t id) const {
        return voices[0][compiled.program.find_node(m::NodeId{id}).value()].controls.binary32;
    }

    m::CompiledPatch compiled;
    std::optional<m::PreparedResources> resources;
    std::vector<std::vector<m::NodeStorage>> voices;
};

TEST(SpectralMorphStorage, ACheckpointCopyRendersOnAsItsTwin) {
    TwoVoices instrument;
    m::SpectralBankNode& source = instrument.morph(0, 11);
    m::SpectralBankNode& twin = instrument.morph(1, 11);
    const std::vector<float>& controls = instrument.controls(11);
    const std::array<float, 6> inputs{220.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    for (int n = 0; n < 300; ++n) {
        (void)source.process(inputs, controls, n == 0, 48000.0f);
    }
    twin.copy_from(source);
    EXPECT_FALSE(twin.restart_pending());
    EXPECT_EQ(twin.bank().partials, source.bank().partials);
    for (int n = 0; n < 300; ++n) {
        ASSERT_EQ(twin.process(inputs, controls, false, 48000.0f),
                  source.process(inputs, controls, false, 48000.0f))
            << n;
    }
}

using SpectralMorphStorageDeathTest = ::testing::Test;

TEST(SpectralMorphStorageDeathTest, TwinsOverDifferentSpectraAreAProgramFault) {
    TwoVoices instrument;
    EXPECT_DEATH(instrument.morph(1, 12).copy_from(instrument.morph(0, 10)),
                 "checkpoint twins of a spectral morph read one spectrum");
}

TEST(SpectralMorphStorageDeathTest, AMorphWithoutItsPreparedSpectrumIsAProgramFault) {
    const m::CompiledNode node =
        t::compiled_node({K::SpectralMorph{2, bank_id, {}}},
                         [](m::ModularPatch& patch) { patch.spectra = {three_frames()}; });
    const auto row = m::NodeStorageRow::plan(node, false, 48000.0f);
    ASSERT_TRUE(row.has_value());
    EXPECT_DEATH(
        (void)m::NodeStorage::build(node, 1, node.parameters, *row, 48000.0f, std::nullopt),
        "prepared spectrum of a spectral morph");
}

// Morph nodes on the three-frame asset at fixed positions, polar and
// cartesian, and one whose position an LFO moves through its morph input,
// all at the voice's frequency; storage built through the prepared
// resources.
struct Fixed {
    std::uint32_t id;
    m::SpectralInterpolation interpolation;
    float position;
};
constexpr std::array<Fixed, 8> fixed_nodes{{
    {20, m::SpectralInterpolation::Polar, 0.0f},
    {21, m::SpectralInterpolation::Polar, 0.5f},
    {22, m::SpectralInterpolation::Polar, 1.0f},
    {23, m::SpectralInterpolation::Polar, 0.25f},
    {30, m::SpectralInterpolation::Cartesian, 0.0f},
    {31, m::SpectralInterpolation::Cartesian, 0.5f},
    {32, m::SpectralInterpolation::Cartesian, 1.0f},
    {33, m::SpectralInterpolation::Cartesian, 0.75f},
}};
constexpr std::uint32_t lfo_id = 40;
constexpr std::uint32_t moving_id = 41;

m::ModularPatch morph_patch() {
    m::ModularPatch patch = t::oscillator_patch();
    patch.spectra = {three_frames()};
    for (const Fixed& fixed : fixed_nodes) {
        patch.nodes.push_back(spectral(fixed.id, 2, bank_id, fixed.interpolation, fixed.position));
    }
    m::PatchNode lfo = t::node(lfo_id, {K::Lfo{m::LfoShape::Triangle}});
    lfo.parameters = m::AuthoredParameters::binary32({{{P::Rate}, 30.0f}});
    patch.nodes.push_back(lfo);
    patch.nodes.push_back(spectral(moving_id, 2, bank_id, m::SpectralInterpolation::Polar, 0.5f));
    patch.cables.push_back(t::cable(lfo_id, 0, moving_id, 5));
    return patch;
}

struct MorphPatch {
    explicit MorphPatch(float voice_frequency) : blocks(make(voice_frequency, resources)) {
        out.resize(blocks.compiled.program.nodes.size());
        for (std::vector<float>& list : out) {
            list.reserve(most_rendered);
        }
    }

    // The storage comes from the resource plan's preparation, which holds
    // the morph's frames.
    [[nodiscard]] static t::NodeBlocks make(float voice_frequency,
                                            std::optional<m::PreparedResources>& resources) {
        m::CompiledPatch compiled = t::compile_or_fail(morph_patch());
        auto plan = m::ResourcePlan::build(compiled, {}, rate);
        EXPECT_TRUE(plan.has_value());
        const m::StorageRecipe recipe = plan->recipe;
        resources.emplace(m::ResourcePlan::prepare(*plan, std::nullopt));
        auto storage =
            m::PreparedResources::collect_for_voice(compiled, 0, *resources, recipe, rate).value();
        return {std::move(compiled), std::move(storage), rate, most_frames,
                m::VoiceContext<float>{voice_frequency, 69.0f, 1.0f, 1.0f, {}}};
    }

    [[nodiscard]] const std::vector<float>& output(std::uint32_t id) const {
        return out[blocks.compiled.program.find_node(m::NodeId{id}).value()];
    }

    void block(std::size_t frames) {
        blocks.block(frames);
        for (const std::uint32_t index : blocks.compiled.program.evaluation_order) {
            const std::uint32_t slot = blocks.compiled.program.nodes[index].outputs.base;
            for (std::size_t f = 0; f < frames; ++f) {
                out[index].push_back(blocks.slot(slot, f));
            }
        }
    }

    void render(std::size_t frames, std::size_t block_size) {
        for (std::size_t done = 0; done < frames; done += block_size) {
            block(std::min(block_size, frames - done));
        }
    }

    static constexpr float rate = 48000.0f;
    static constexpr std::size_t most_frames = 256;
    // What a test renders at most: the outputs' lists never grow while it
    // renders.
    static constexpr std::size_t most_rendered = 8192;
    std::optional<m::PreparedResources> resources;
    t::NodeBlocks blocks;
    std::vector<std::vector<float>> out;
};

// What a morph node at a fixed bracket sounds, from the partials' values
// written out: `values(k)` gives partial k's ratio, amplitude, polar phase
// and cartesian pair; phases start at 0 (start phase 0) and advance by
// f0 × ratio / rate after each frame.
struct PartialValues {
    double ratio;
    double amplitude;
    double phase;
    double sine;
    double cosine;
};

template <class Values>
std::vector<float> expected_output(std::size_t frames, double f0, bool cartesian, Values values) {
    std::array<double, 2> phases{};
    std::vector<float> samples;
    for (std::size_t n = 0; n < frames; ++n) {
        double sum = 0.0;
        for (std::size_t k = 0; k < 2; ++k) {
            const PartialValues v = values(k);
            const double phi = phases[k];
            phases[k] = m::PartialLaw::wrap(phi + f0 * v.ratio / 48000.0);
            if (cartesian) {
                const double theta = phi * tau;
                sum += v.cosine * std::cos(theta) + v.sine * std::sin(theta);
            } else {
                sum += v.amplitude * std::sin((phi + v.phase) * tau);
            }
        }
        samples.push_back(static_cast<float>(sum));
    }
    return samples;
}

TEST(SpectralMorphPatch, AFrameOnItsPositionSoundsUnblendedAndBetweenFramesTheBlend) {
    constexpr std::size_t frames = 4800;
    constexpr double f0 = 220.0;
    MorphPatch patch(static_cast<float>(f0));
    patch.render(frames, 256);
    const m::PreparedSpectrum spectrum = m::PreparedSpectrum::prepare(three_frames(), 2);
    for (const Fixed& fixed : fixed_nodes) {
        SCOPED_TRACE(fixed.id);
        const bool cartesian = fixed.interpolation == m::SpectralInterpolation::Cartesian;
        const m::SpectrumBracket bracket = spectrum.bracket(fixed.position);
        const auto& a = spectrum.frames[bracket.below];
        const auto& b = spectrum.frames[bracket.above];
        const double d = bracket.fraction;
        std::vector<float> expected;
        if (d == 0.0) {
            // Exactly on a frame: that frame's own values.
            expected = expected_output(frames, f0, cartesian, [&a](std::size_t k) {
                return PartialValues{a[k].ratio, a[k].amplitude, a[k].phase_cycles, a[k].sine,
                                     a[k].cosine};
            });
            EXPECT_EQ(patch.output(fixed.id), expected);
        } else {
            // Between two frames: ratio, amplitude and the cartesian pair
            // blended, the polar phase moved along the lower frame's step.
            EXPECT_EQ(d, 0.5);
            expected = expected_output(frames, f0, cartesian, [&a, &b, d](std::size_t k) {
                const auto mix = [d](double x, double y) {
                    return (1.0 - d) * x + d * y;
                };
                return PartialValues{mix(a[k].ratio, b[k].ratio),
                                     mix(a[k].amplitude, b[k].amplitude),
                                     a[k].phase_cycles + d * a[k].phase_step,
                                     mix(a[k].sine, b[k].sine), mix(a[k].cosine, b[k].cosine)};
            });
            const std::vector<float>& rendered = patch.output(fixed.id);
            ASSERT_EQ(rendered.size(), expected.size());
            for (std::size_t n = 0; n < frames; ++n) {
                ASSERT_NEAR(rendered[n], expected[n], 1e-6) << n;
            }
        }
    }
    // The two forms agree on one frame: a sin(θ + 2πp) either way.
    const std::vector<float>& polar = patch.output(22);
    const std::vector<float>& cartesian = patch.output(32);
    for (std::size_t n = 0; n < frames; ++n) {
        ASSERT_NEAR(polar[n], cartesian[n], 1e-6) << n;
    }
}

TEST(SpectralMorphPatch, RendersTheSameSamplesInEveryBlockSizeWithoutAllocating) {
    constexpr std::size_t frames = 6000;
    std::vector<std::vector<float>> reference;
    for (const std::size_t block : {std::size_t{1}, std::size_t{64}, std::size_t{256}}) {
        SCOPED_TRACE(block);
        MorphPatch patch(330.0f);
        const std::uint64_t allocations =
            base_core::testing::allocations_in([&] { patch.render(frames, block); });
        EXPECT_EQ(allocations, 0U);
        if (reference.empty()) {
            reference = patch.out;
            // The moving node does move between its frames.
            EXPECT_NE(patch.output(moving_id), patch.output(21));
        } else {
            EXPECT_TRUE(patch.out == reference);
        }
    }
}

} // namespace modular_spectral_morph_test
} // namespace
