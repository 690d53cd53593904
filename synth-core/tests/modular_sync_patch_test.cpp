// The sync oscillator, multi-wave oscillator and FM operator nodes in a
// compiled patch: storage planned and built, every node evaluated in
// evaluation order a block at a time with its inputs gathered from its
// cables; the spectra, block independence and allocation measured from the
// rendered samples, and the voice's note-start and reset rows.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>
#include <synth_core/synth/phase_reconstruction/tables.hpp>

#include <base_core/testing/allocation_counter.hpp>
#include <fft_core/prepared/fft.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace {
namespace modular_sync_patch_test {

namespace m = synth_core::modular;
namespace t = modular_test_support;
using K = m::ModularNodeKind;
using P = m::ParameterId;

constexpr std::uint32_t sync_id = 20;
constexpr std::uint32_t cubic_sync_id = 21;
constexpr std::uint32_t multi_id = 22;
constexpr std::uint32_t point_fm_id = 23;
constexpr std::uint32_t reconstructed_fm_id = 24;
constexpr float rate = 48000.0f;

// A saw sync oscillator with the defaults under each filter law, a
// multi-wave oscillator in hard sync at a clock ratio of 1 and audible
// ratio 2.3, and unmodulated FM operators of both phase-source laws.
[[nodiscard]] m::ModularPatch sync_patch() {
    m::PatchNode sync = t::node(sync_id, {K::SyncOscillator{synth_core::OscillatorShape::Saw}});
    m::PatchNode cubic = sync;
    cubic.id = m::NodeId{cubic_sync_id};
    cubic.sync_filter = m::SyncWaveShape::Cubic;
    m::PatchNode multi = t::node(multi_id, {K::MultiWaveOscillator{}});
    multi.sync_filter = m::SyncWaveShape::Cubic;
    multi.parameters = m::AuthoredParameters::binary32({{{P::SyncMode}, 1.0f}, {{P::Ratio}, 2.3f}});
    m::PatchNode point = t::node(point_fm_id, {K::FmOperator{}});
    m::PatchNode reconstructed = t::node(reconstructed_fm_id, {K::FmOperator{}});
    reconstructed.phase_source_law = m::PhaseSourceLaw::Reconstructed20;
    m::ModularPatch patch = t::voice_patch({sync, cubic, multi, point, reconstructed},
                                           {t::cable(sync_id, 0, t::voice_output_id, 0)});
    return patch;
}

// The patch's nodes run block by block (an unconnected gate reads 0);
// `recorded` collects the chosen output slots frame by frame.
struct SyncPatch {
    explicit SyncPatch(float voice_frequency,
                       const std::vector<std::pair<std::uint32_t, std::uint32_t>>& probes)
        : tables(
              std::make_shared<const synth_core::phase_reconstruction::PhaseReconstructionTables>(
                  synth_core::phase_reconstruction::PhaseReconstructionTables::build())),
          blocks(make(voice_frequency, tables)) {
        for (const auto& [id, port] : probes) {
            slots_read.push_back(blocks.output_slot(id, port));
        }
        recorded.resize(slots_read.size());
    }

    static t::NodeBlocks make(float voice_frequency,
                              const synth_core::phase_reconstruction::PhaseTablesHandle& tables) {
        m::CompiledPatch compiled = t::compile_or_fail(sync_patch());
        auto storage = t::NodeBlocks::plain_storage(compiled, rate, &tables);
        return {std::move(compiled),
                std::move(storage),
                rate,
                most_frames,
                m::VoiceContext<float>{voice_frequency, 57.0f, 1.0f, 1.0f, {}},
                t::NodeBlocks::Defaults{.gate = 0.0f}};
    }

    void reserve(std::size_t frames) {
        for (std::vector<float>& list : recorded) {
            list.reserve(frames);
        }
    }

    void block(std::size_t frames) {
        blocks.block(frames);
        for (std::size_t p = 0; p < slots_read.size(); ++p) {
            for (std::size_t f = 0; f < frames; ++f) {
                recorded[p].push_back(blocks.slot(slots_read[p], f));
            }
        }
    }

    static constexpr std::size_t most_frames = 256;
    synth_core::phase_reconstruction::PhaseTablesHandle tables;
    t::NodeBlocks blocks;
    std::vector<std::uint32_t> slots_read;
    std::vector<std::vector<float>> recorded;
};

[[nodiscard]] std::vector<std::vector<float>>
render(float frequency, std::vector<std::pair<std::uint32_t, std::uint32_t>> probes,
       std::size_t frames, std::size_t block) {
    SyncPatch patch(frequency, std::move(probes));
    patch.reserve(frames);
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (std::size_t done = 0; done < frames; done += block) {
            patch.block(std::min(block, frames - done));
        }
    });
    EXPECT_EQ(allocations, 0U) << "blocks of " << block;
    return std::move(patch.recorded);
}

struct LineEnergy {
    double lines = 0.0;   // within 4 Hz of a multiple of 220 Hz
    double between = 0.0; // everywhere else below Nyquist
    [[nodiscard]] double between_db() const { return 10.0 * std::log10(between / lines); }
};

// The power spectrum of 32768 frames of `x` from frame 4800 under a Hann
// window, split into what lies on the multiples of 220 Hz (the main lobe:
// ±4 Hz, bins of 1.46 Hz) and what lies between them.
[[nodiscard]] LineEnergy line_energy(const std::vector<float>& x) {
    constexpr std::size_t first = 4800;
    constexpr std::size_t length = std::size_t{1} << 15;
    std::vector<float> re(length, 0.0f);
    std::vector<float> im(length, 0.0f);
    for (std::size_t n = 0; n < length; ++n) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                                   static_cast<double>(length));
        re[n] = static_cast<float>(window * static_cast<double>(x[first + n]));
    }
    const fft_core::PreparedFft plan = fft_core::prepare_fft(length);
    fft_core::FftCursor cursor;
    plan.transform(re, im, cursor, std::numeric_limits<std::uint64_t>::max());
    LineEnergy energy;
    const double bin_hz = 48000.0 / static_cast<double>(length);
    for (std::size_t k = 0; k <= length / 2; ++k) {
        const double hz = static_cast<double>(k) * bin_hz;
        const double to_line = std::abs(hz - 220.0 * std::round(hz / 220.0));
        const double power =
            static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k];
        (to_line <= 4.0 ? energy.lines : energy.between) += power;
    }
    return energy;
}

TEST(SyncOscillatorPatch, ItsSpectrumSitsOnTheMultiplesOfTheBaseAndAliasesLessThanTheNaiveWave) {
    const auto out = render(
        220.0f, {{sync_id, 0}, {sync_id, 1}, {cubic_sync_id, 0}, {cubic_sync_id, 1}}, 48000, 256);
    const LineEnergy triangle = line_energy(out[0]);
    const LineEnergy triangle_naive = line_energy(out[1]);
    const LineEnergy cubic = line_energy(out[2]);
    const LineEnergy cubic_naive = line_energy(out[3]);
    std::printf("sync oscillator at 220 Hz, energy between the lines / on the lines:\n"
                "  triangle law: output 0 %.1f dB, naive output 1 %.1f dB\n"
                "  cubic law:    output 0 %.1f dB, naive output 1 %.1f dB\n",
                triangle.between_db(), triangle_naive.between_db(), cubic.between_db(),
                cubic_naive.between_db());
    EXPECT_LT(triangle.between_db(), -30.0);
    EXPECT_LT(cubic.between_db(), -30.0);
    EXPECT_LT(triangle.between_db(), triangle_naive.between_db() - 6.0);
    EXPECT_LT(cubic.between_db(), cubic_naive.between_db() - 6.0);
    // Both naive outputs are the same wave.
    EXPECT_EQ(out[1], out[3]);
}

TEST(SyncOscillatorPatch, BlocksOfOneSixtyFourAndTwoHundredFiftySixRenderTheSameSamples) {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> probes{
        {sync_id, 0},  {cubic_sync_id, 0}, {multi_id, 0},    {multi_id, 1},           {multi_id, 2},
        {multi_id, 3}, {multi_id, 8},      {point_fm_id, 0}, {reconstructed_fm_id, 0}};
    const auto reference = render(220.0f, probes, 4800, 256);
    for (const std::size_t block : {std::size_t{64}, std::size_t{1}}) {
        EXPECT_EQ(render(220.0f, probes, 4800, block), reference) << "blocks of " << block;
    }
    // The multi-wave node syncs 220 times a second.
    EXPECT_EQ(std::count(reference[6].begin(), reference[6].end(), 1.0f), 22);
}

// The frequency of `x` from its upward zero crossings (linearly placed)
// after `skip` frames.
[[nodiscard]] double measured_frequency(const std::vector<float>& x, std::size_t skip) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t n = skip + 1; n < x.size(); ++n) {
        if (x[n - 1] < 0.0f && x[n] >= 0.0f) {
            const double at = static_cast<double>(n - 1) +
                              static_cast<double>(x[n - 1]) / static_cast<double>(x[n - 1] - x[n]);
            if (first < 0.0) {
                first = at;
            }
            last = at;
            ++crossings;
        }
    }
    return (crossings - 1) * 48000.0 / (last - first);
}

TEST(FmOperatorPatch, UnmodulatedOperatorsOfBothLawsOnKey69Measure440Hz) {
    const m::CompiledPatch compiled = t::compile_or_fail(sync_patch());
    const auto key_69 = static_cast<float>(compiled.key_frequencies[69]);
    ASSERT_EQ(key_69, 440.0f);
    const auto out = render(key_69, {{point_fm_id, 0}, {reconstructed_fm_id, 0}}, 48000, 256);
    EXPECT_NEAR(measured_frequency(out[0], 100), 440.0, 1e-3);
    EXPECT_NEAR(measured_frequency(out[1], 100), 440.0, 1e-3);
}

// The voice's rows: a note start restarts the synced oscillators (their
// "Restart … on note" is 1 by default) and an FM operator whose "Restart
// phase on note" is set; a voice reset restarts them all; neither
// allocates.
TEST(SyncNodesVoice, NoteStartAndResetRestartThePhasesWithoutAllocating) {
    m::ModularPatch patch = sync_patch();
    for (m::PatchNode& node : patch.nodes) {
        if (node.id == m::NodeId{multi_id}) {
            node.parameters =
                m::AuthoredParameters::binary32({{{P::Phase}, 0.25f}, {{P::SyncClockPhase}, 0.5f}});
        } else if (node.id == m::NodeId{sync_id}) {
            node.parameters = m::AuthoredParameters::binary32({{{P::FollowerPhase}, 0.75f}});
        } else if (node.id == m::NodeId{point_fm_id}) {
            node.parameters =
                m::AuthoredParameters::binary32({{{P::Phase}, 0.125f}, {{P::Retrigger}, 1.0f}});
        }
    }
    auto voice = t::standalone_voice(patch);
    ASSERT_TRUE(voice.has_value());
    const m::VoiceContext<float> held{220.0f, 57.0f, 1.0f, 1.0f, {}};
    const auto run = [&](int frames) {
        for (int n = 0; n < frames; ++n) {
            ASSERT_TRUE(voice->evaluate_graph(held).has_value());
        }
    };
    const auto first_frame = [&] {
        run(1);
        return std::array<double, 3>{voice->probe_output(t::node_index(*voice, multi_id), 5).value,
                                     voice->probe_output(t::node_index(*voice, multi_id), 4).value,
                                     voice->probe_output(t::node_index(*voice, sync_id), 3).value};
    };
    const auto fm_phase = [&](std::uint32_t id) {
        return t::node_storage(*voice, id).state.as<m::StorageKind::PhaseSource>().phase();
    };
    run(777);
    EXPECT_EQ(base_core::testing::allocations_in(
                  [&] { voice->start_note(60, std::nullopt, 0.0f, 1.0f); }),
              0U);
    EXPECT_EQ(fm_phase(point_fm_id), 0.125);
    const double reconstructed = fm_phase(reconstructed_fm_id);
    EXPECT_NE(reconstructed, 0.0); // "Restart phase on note" is 0 by default
    EXPECT_EQ(first_frame(), (std::array<double, 3>{0.25, 0.5, 0.75}));
    run(555);
    EXPECT_EQ(base_core::testing::allocations_in([&] { (void)voice->reset(); }), 0U);
    EXPECT_EQ(fm_phase(point_fm_id), 0.125);
    EXPECT_EQ(fm_phase(reconstructed_fm_id), 0.0);
    EXPECT_EQ(first_frame(), (std::array<double, 3>{0.25, 0.5, 0.75}));
}

} // namespace modular_sync_patch_test
} // namespace
