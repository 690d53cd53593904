// The shaped noise node (seeding, restarts, its outputs, the measured
// slope of `colored_noise`) and the wavefolder (its fold, the mean fold
// over a step, settings, outputs, restarts, and the aliasing it spares a
// folded 5 kHz sine), both also built as node storage.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/nodes/adapters/noise.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/nodes/wavefolder/wavefolder_node.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>

#include <fft_core/prepared/fft.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {
namespace modular_noise_wavefolder_test {

namespace m = synth_core::modular;
using K = m::ModularNodeKind;
using synth_core::NoiseRng;

// The non-finite values feed the NaN and infinity rows of the tables below, where a setting, seed
// or fold position has to come out as a defined value.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// The default controls of a shaped noise node, with a seed and a restart
// on note.
[[nodiscard]] std::array<float, 8> noise_controls(float seed = 0.0f, float restart = 0.0f) {
    // The slots are level, slope in dB per octave, range start, range end, the unity frequency,
    // seed, restart on note and offset. Tests below overwrite slots 0 and 7 by index, so the order
    // matters.
    return {1.0f, -3.0103f, 20.0f, 20000.0f, 1000.0f, seed, restart, 0.0f};
}

// Inputs: the restart trigger and amplitude 1.
[[nodiscard]] std::array<float, 6> noise_inputs(float restart = 0.0f) {
    // Slot 1 is added to the slope and slots 2 to 4 shift the range start, the range end and the
    // unity frequency in semitones. With these at 0 the controls apply unchanged.
    return {restart, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
}

// `frames` frames of output `port`.
[[nodiscard]] std::vector<float> run(m::NoiseNode& node, const std::array<float, 8>& controls,
                                     std::size_t frames, std::size_t port = 2,
                                     float restart = 0.0f) {
    // Port 0 is the scaled output, port 1 the shaped noise and port 2 the white draw behind it.
    // The trigger holds one value for the whole call, so a call contains at most one rising edge,
    // on its first frame. The node keeps its state between calls, so consecutive runs continue one
    // sequence.
    std::vector<float> out;
    std::array<float, 3> outputs{};
    for (std::size_t i = 0; i < frames; ++i) {
        node.process(noise_inputs(restart), controls, outputs);
        out.push_back(outputs[port]);
    }
    return out;
}

TEST(NoiseNode, NodesOfOneSeedControlDifferByTheirNodeSeeds) {
    const auto controls = noise_controls(42.0f);
    m::NoiseNode first(m::NoiseFlavour::Colored, 1, controls, 16, 48000.0f);
    m::NoiseNode second(m::NoiseFlavour::Colored, 3, controls, 16, 48000.0f);
    m::NoiseNode again(m::NoiseFlavour::Colored, 1, controls, 16, 48000.0f);
    // The default port 2 compares the raw white draws, so a difference comes from the generators
    // and not from the shaping. Only the node seeds 1 and 3 tell the first two nodes apart, as all
    // three share seed control 42.
    const std::vector<float> a = run(first, controls, 64);
    EXPECT_NE(a, run(second, controls, 64));
    EXPECT_EQ(a, run(again, controls, 64));
}

TEST(NoiseNode, SeedsFromTheNodeSeedAndTheTruncatedSeedControl) {
    struct Case {
        std::string name;
        float control;
        std::uint32_t low_word;
    };
    // The control is a float that must become a 32-bit word. 16777216 is 2^24, up to which a float
    // holds every whole number, and 1e10 exceeds 4294967295, so it takes the top value instead of
    // wrapping.
    const Case cases[] = {
        {"the largest seed, 16777216, is kept", 16777216.0f, 16777216U},
        {"truncated", 7.9f, 7U},
        {"negative counts 0", -5.0f, 0U},
        {"NaN counts 0", nan_f, 0U},
        {"beyond 32 bits saturates", 1e10f, 0xFFFFFFFFU},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The node seed fills the upper 32 bits and the seed control the lower 32. For control 7.9
        // the generator is seeded with (0x1235 << 32) | 7, so neither part can overwrite the
        // other.
        EXPECT_EQ(m::NoiseNode::seeded(0x1235U, c.control),
                  NoiseRng::seed_from_u64((std::uint64_t{0x1235U} << 32) | c.low_word));
        const auto controls = noise_controls(c.control);
        const m::NoiseNode node(m::NoiseFlavour::Physical, 0x1235U, controls, 4, 48000.0f);
        // The constructor has to read the seed from its control slot and arrive at the same
        // generator state as the static helper, before a frame has been processed.
        EXPECT_EQ(node.generator(), m::NoiseNode::seeded(0x1235U, c.control));
        EXPECT_TRUE(node.spectrum().is_physical());
    }
}

TEST(NoiseNode, WhiteValuesAreStepsOfTwoToTheMinus23InTheUnitRange) {
    NoiseRng generator = NoiseRng::seed_from_u64(99);
    synth_core::NoiseSpectrumLaw spectrum(1, synth_core::NoiseTiltSettings{}, false, 48000.0f);
    double sum = 0.0;
    double squares = 0.0;
    constexpr int draws = 200000;
    for (int i = 0; i < draws; ++i) {
        const float white = m::NoiseNode::next_white(generator, spectrum).white;
        ASSERT_GE(white, -1.0f);
        ASSERT_LT(white, 1.0f);
        // Adding 1 moves the value into [0, 2), where a float represents every multiple of 2^-23
        // exactly. The scaled value is therefore a whole number from 0 to 2^24 - 1, and the
        // comparison with its floor has no rounding of its own.
        const float scaled = (white + 1.0f) * 0x1p23f;
        ASSERT_EQ(scaled, std::floor(scaled));
        sum += white;
        squares += static_cast<double>(white) * white;
    }
    // A uniform value on [-1, 1) has mean 0 and mean square 1/3. With 200000 draws the standard
    // error of the mean is about 0.0013, so 0.01 leaves ample room, and the fixed seed 99 makes
    // the outcome repeatable.
    EXPECT_NEAR(sum / draws, 0.0, 0.01);
    EXPECT_NEAR(squares / draws, 1.0 / 3.0, 0.01);
}

TEST(NoiseNode, ARestartRepeatsTheSequenceAndAHeldTriggerRestartsOnce) {
    const auto controls = noise_controls(5.0f);
    m::NoiseNode node(m::NoiseFlavour::Colored, 9, controls, 16, 48000.0f);
    // Port 1 is compared because it depends on the shaping state as well as on the generator. A
    // restart that rewound only the generator would still carry old filter history into the first
    // frames.
    const std::vector<float> start = run(node, controls, 300, 1);
    // Held high for 300 frames: one restart, then the sequence runs on.
    EXPECT_EQ(run(node, controls, 300, 1, 1.0f), start);
    (void)run(node, controls, 10, 1);
    // The 10 frames before this ran with the trigger low, which re-arms the edge detection. 0.7 is
    // at or above the 0.5 threshold and so counts as a rise.
    EXPECT_EQ(run(node, controls, 300, 1, 0.7f), start) << "a new rise restarts again";
    // A trigger below 0.5 is low.
    EXPECT_NE(run(node, controls, 300, 1, 0.49f), start);
}

TEST(NoiseNode, RestartsAtANoteStartOnlyWhenAskedAndAlwaysAtAVoiceReset) {
    const auto keep = noise_controls(5.0f, 0.0f);
    const auto restart = noise_controls(5.0f, 1.0f);
    m::NoiseNode node(m::NoiseFlavour::Colored, 9, keep, 16, 48000.0f);
    const std::vector<float> start = run(node, keep, 100, 1);
    // The restart slot of the controls passed to this call decides. With 0 the sequence runs on,
    // so the next 100 frames differ from the first 100, and with 1 the call below rewinds it.
    node.note_start(keep);
    EXPECT_NE(run(node, keep, 100, 1), start);
    node.note_start(restart);
    EXPECT_EQ(run(node, keep, 100, 1), start);
    (void)run(node, keep, 50, 1, 1.0f);
    // The controls here have restart on note switched off, yet the sequence must begin again, so
    // this reset does not consult that slot.
    node.fill_block(keep);
    EXPECT_EQ(run(node, keep, 100, 1), start) << "the voice reset also clears the latch";
}

TEST(NoiseNode, ScalesByLevelAndAmplitudeAndFollowsItsOffsets) {
    auto controls = noise_controls();
    controls[0] = 2.0f;  // level
    controls[7] = 0.25f; // offset
    m::NoiseNode node(m::NoiseFlavour::Colored, 1, controls, 8, 48000.0f);
    std::array<float, 6> inputs = noise_inputs();
    inputs[5] = 0.5f;
    inputs[1] = 2.0f;   // slope offset
    inputs[2] = 12.0f;  // range start an octave up
    inputs[4] = -12.0f; // unity an octave down
    std::array<float, 3> out{};
    for (int i = 0; i < 16; ++i) {
        node.process(inputs, controls, out);
        // Level 2 and amplitude 0.5 cancel, so the output is the shaped value plus 0.25. Both
        // factors are powers of two and multiply without rounding, which allows an exact
        // comparison.
        EXPECT_EQ(out[0], 2.0f * out[1] * 0.5f + 0.25f);
    }
    const synth_core::TiltShelves* shelves = node.spectrum().shelves();
    ASSERT_NE(shelves, nullptr);
    // The slope offset adds directly: -3.0103 + 2 = -1.0103. The frequencies scale by 2^(semitones
    // / 12), so +12 turns 20 Hz into 40 Hz and -12 turns 1000 Hz into 500 Hz.
    EXPECT_FLOAT_EQ(shelves->settings().tilt, -1.0103f);
    EXPECT_FLOAT_EQ(shelves->settings().low, 40.0f);
    EXPECT_FLOAT_EQ(shelves->settings().pivot, 500.0f);
    // Offsets beyond ±192 semitones count as ±192 (then the range clamps).
    m::NoiseNode::OffsetCache cache;
    const std::array<float, 6> far{0.0f, 0.0f, 1e6f, -1e6f, nan_f, 1.0f};
    const synth_core::NoiseTiltSettings settings = m::NoiseNode::controls(controls, far, cache);
    // 192 semitones are 16 octaves, a factor of 65536. The start becomes 1310720 Hz and the end
    // about 0.305 Hz, so the settings returned at this stage may be out of order and outside the
    // audible range. A NaN offset passes through to the unity frequency.
    EXPECT_FLOAT_EQ(settings.low, 20.0f * std::exp2(16.0f));
    EXPECT_FLOAT_EQ(settings.high, 20000.0f * std::exp2(-16.0f));
    EXPECT_TRUE(std::isnan(settings.pivot));
}

TEST(NoiseNode, ATwinCopiedMidStreamRendersTheSame) {
    const auto controls = noise_controls(3.0f);
    for (const m::NoiseFlavour flavour : {m::NoiseFlavour::Colored, m::NoiseFlavour::Physical}) {
        m::NoiseNode source(flavour, 11, controls, 12, 48000.0f);
        // The twin starts with another node seed and another seed control, so it can only match if
        // the copy carries over the generator and the shaping state. Flavour and section count are
        // the same on both sides.
        m::NoiseNode twin(flavour, 13, noise_controls(8.0f), 12, 48000.0f);
        (void)run(source, controls, 500, 1);
        twin.copy_from(source);
        EXPECT_EQ(run(twin, controls, 500, 1), run(source, controls, 500, 1));
    }
}

// Third-octave bands from 100 Hz to 5 kHz of the shaped noise over the
// white noise it was drawn from, each band's power ratio in dB averaged
// over 10 s of Hann-windowed periodograms; the slope and the level at
// 1000 Hz of their least-squares line against log2 f.
TEST(NoiseNode, ColouredNoiseFallsThreeDecibelsAnOctaveWithUnityAtOneKilohertz) {
    constexpr std::size_t frames = 480000;
    constexpr std::size_t fft_size = 8192;
    const auto controls = noise_controls(17.0f);
    m::NoiseNode node(m::NoiseFlavour::Colored, 0x51ED, controls, 16, 48000.0f);
    std::vector<float> shaped(frames);
    std::vector<float> white(frames);
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < frames; ++i) {
        node.process(noise_inputs(), controls, out);
        // Both ports are taken from the same frame, so the shaped signal is later divided by the
        // very noise it was made from. Most of the random variation of the draws cancels, as do
        // the window gain and the number of blocks.
        shaped[i] = out[1];
        white[i] = out[2];
    }
    const fft_core::PreparedFft fft = fft_core::prepare_fft(fft_size);
    const auto averaged = [&](const std::vector<float>& x) {
        std::vector<double> power(fft_size / 2, 0.0);
        std::vector<float> re(fft_size);
        std::vector<float> im(fft_size);
        // Blocks overlap by half, and a tail shorter than a full block is dropped. 480000 samples
        // give 116 blocks of 8192 at a hop of 4096.
        for (std::size_t start = 0; start + fft_size <= x.size(); start += fft_size / 2) {
            for (std::size_t n = 0; n < fft_size; ++n) {
                const double window =
                    0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                         static_cast<double>(fft_size));
                re[n] = static_cast<float>(window * x[start + n]);
                im[n] = 0.0f;
            }
            fft_core::FftCursor cursor;
            // The transform works in place on re and im. It gets a new cursor for each block and
            // the largest possible limit, and has to report true before the bins are read.
            EXPECT_TRUE(fft.transform(re, im, cursor, std::numeric_limits<std::uint64_t>::max()));
            // The input is real, so the upper half of the spectrum mirrors the lower half and is
            // left out. The sums are not divided by the block count, because only ratios of them
            // are used.
            for (std::size_t k = 0; k < power.size(); ++k) {
                power[k] += static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k];
            }
        }
        return power;
    };
    const std::vector<double> shaped_power = averaged(shaped);
    const std::vector<double> white_power = averaged(white);
    const double bin_hz = 48000.0 / static_cast<double>(fft_size);
    std::vector<double> xs;
    std::vector<double> ys;
    for (int k = -30; k <= 15; ++k) {
        const double centre = 1000.0 * std::pow(2.0, k / 3.0);
        // The loop offers more bands than needed and this keeps k = -10 (99.2 Hz) to k = 7 (5039.7
        // Hz), 18 in all. The limits sit slightly outside 100 Hz and 5 kHz because the exact
        // centres do too.
        if (centre < 99.0 || centre > 5100.0) {
            continue;
        }
        // A band reaches a sixth of an octave to either side of its centre, rounded inwards to
        // whole bins of 5.859 Hz. The lowest band, 88.4 to 111.4 Hz, gets bins 16 to 19, so no
        // band is empty.
        const auto first =
            static_cast<std::size_t>(std::ceil(centre * std::pow(2.0, -1.0 / 6.0) / bin_hz));
        const auto last =
            static_cast<std::size_t>(std::floor(centre * std::pow(2.0, 1.0 / 6.0) / bin_hz));
        double s = 0.0;
        double w = 0.0;
        for (std::size_t b = first; b <= last; ++b) {
            s += shaped_power[b];
            w += white_power[b];
        }
        // Measuring x in octaves from 1000 Hz makes the fitted slope dB per octave and puts the
        // line's intercept at 1000 Hz.
        xs.push_back(std::log2(centre / 1000.0));
        ys.push_back(10.0 * std::log10(s / w));
    }
    const auto n = static_cast<double>(xs.size());
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        sx += xs[i];
        sy += ys[i];
        sxx += xs[i] * xs[i];
        sxy += xs[i] * ys[i];
    }
    // This is the closed form of the least-squares line. Its denominator is nonzero because the
    // band centres differ.
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double at_1000 = (sy - slope * sx) / n;
    EXPECT_NEAR(slope, -3.01, 0.5);
    EXPECT_NEAR(at_1000, 0.0, 0.5);
    std::cout << std::setprecision(5) << "colored_noise, 16 sections: " << slope
              << " dB per octave, " << at_1000 << " dB at 1000 Hz\n";
}

TEST(NoiseNodeStorage, BuildsEitherFlavourFromItsRow) {
    struct Case {
        std::string name;
        K kind;
        bool physical;
    };
    const Case cases[] = {
        {"colored_noise", {K::ColoredNoise{16}}, false},
        {"physical_noise", {K::PhysicalNoise{4}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const m::CompiledNode node = modular_test_support::compiled_node(c.kind);
        const auto row = m::NodeStorageRow::plan(node, false, 48000.0f);
        ASSERT_TRUE(row.has_value());
        // The row planned from the compiled node is handed to the build, so planning comes first,
        // and both get the same sample rate. The second argument is the node seed that the state
        // must report back below.
        const auto built =
            m::NodeStorage::build(node, 0x77, node.parameters, *row, 48000.0f, std::nullopt);
        ASSERT_TRUE(built.has_value());
        const auto* state = built->state.get_if<m::StorageKind::ShapedNoise>();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ((*state)->spectrum().is_physical(), c.physical);
        EXPECT_EQ((*state)->node_seed(), 0x77U);
    }
}

TEST(Wavefolder, FoldsATriangleOfPeriodFour) {
    struct Case {
        double u;
        double fold;
    };
    // F(u) is u on [-1, 1] and 2 - u on [1, 3], repeated every 4. So 3.5 reduces to -0.5, and 101
    // = 25 × 4 + 1 gives 1. NaN and infinity have no place in the period and give 0.
    const Case cases[] = {
        {0.5, 0.5},
        {1.0, 1.0},
        {1.5, 0.5},
        {3.0, -1.0},
        {3.5, -0.5},
        {4.0, 0.0},
        {5.0, 1.0},
        {-0.5, -0.5},
        {-1.5, -0.5},
        {-3.0, 1.0},
        {-3.5, 0.5},
        {-4.5, -0.5},
        {101.0, 1.0},
        {static_cast<double>(nan_f), 0.0},
        {static_cast<double>(inf_f), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        EXPECT_DOUBLE_EQ(m::WavefolderNode::fold(c.u), c.fold);
    }
}

// The mean of F over [a, b] by the midpoint rule on a fine grid.
[[nodiscard]] double integrated_mean(double a, double b) {
    constexpr int steps = 20000;
    // The step h is negative when b is below a, and dividing by the step count still gives the
    // mean. The midpoint rule is exact on straight pieces, so apart from rounding only the cells
    // that contain a corner add error.
    const double h = (b - a) / steps;
    double sum = 0.0;
    for (int i = 0; i < steps; ++i) {
        sum += m::WavefolderNode::fold(a + (i + 0.5) * h);
    }
    return sum / steps;
}

TEST(Wavefolder, TheMeanFoldOfAStepIsTheFoldsAverageOverIt) {
    // From 0 to 2 the fold rises to 1 and falls back to 0, an area of 1 over a length of 2, which
    // gives 0.5.
    EXPECT_EQ(m::WavefolderNode::mean_fold(0.0, 2.0), 0.5);
    EXPECT_EQ(m::WavefolderNode::mean_fold(2.0, 0.0), 0.5) << "either direction";
    // Equal ends leave an interval of length 0, where an integral divided by b - a would be 0 / 0.
    // The mean must then be the fold at that point.
    EXPECT_EQ(m::WavefolderNode::mean_fold(0.7, 0.7), m::WavefolderNode::fold(0.7));
    EXPECT_EQ(m::WavefolderNode::mean_fold(0.0, static_cast<double>(inf_f)), 0.0);
    // Steps within a piece, across one corner, across several, and across
    // the period's ends, against the integral.
    const std::array<std::pair<double, double>, 10> steps{{
        {0.1, 0.6},
        {0.5, 1.5},
        {2.5, 3.9},
        {3.5, 4.5},
        {-3.8, -2.5},
        {-4.4, -3.6},
        {-1.2, 0.3},
        {0.0, 7.3},
        {-9.1, 2.2},
        {12.9, 14.1},
    }};
    for (const auto& [a, b] : steps) {
        SCOPED_TRACE(std::to_string(a) + " to " + std::to_string(b));
        EXPECT_NEAR(m::WavefolderNode::mean_fold(a, b), integrated_mean(a, b), 1e-7);
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> anywhere(-20.0, 20.0);
    for (int i = 0; i < 200; ++i) {
        const double a = anywhere(random);
        // Dividing by 8 limits the step to 2.5 in either direction, so these cases mix steps
        // inside one piece with steps over one or two corners, starting anywhere from -20 to 20.
        const double b = a + anywhere(random) / 8.0;
        ASSERT_NEAR(m::WavefolderNode::mean_fold(a, b), integrated_mean(a, b), 1e-7)
            << a << " to " << b;
    }
}

// Drive, bias, threshold, mix, gain, offset and the reset on note.
[[nodiscard]] std::array<float, 7> folder_controls(float drive, float mix = 1.0f, float gain = 1.0f,
                                                   float offset = 0.0f) {
    // With bias 0 and threshold 1 the folded position is simply drive times input, which lets the
    // tests predict it by hand.
    return {drive, 0.0f, 1.0f, mix, gain, offset, 1.0f};
}

[[nodiscard]] std::array<float, 6> folder_inputs(float x, float reset = 0.0f) {
    // Slots 1 to 4 are offsets added to drive, bias, threshold and mix, and the last slot is the
    // reset trigger.
    return {x, 0.0f, 0.0f, 0.0f, 0.0f, reset};
}

TEST(Wavefolder, AConstantHalfFoldsToItselfFromTheSecondFrame) {
    const auto controls = folder_controls(1.0f);
    m::WavefolderNode folder(controls);
    std::array<float, 4> out{};
    folder.process(folder_inputs(0.5f), controls, out);
    // The output is the mean fold between the previous position and the current one. From 0 to 0.5
    // that is 0.25, and once both ends are 0.5 it is 0.5.
    EXPECT_EQ(out[1], 0.25f) << "the first step rises from 0";
    for (int i = 0; i < 8; ++i) {
        folder.process(folder_inputs(0.5f), controls, out);
        EXPECT_EQ(out[1], 0.5f);
        EXPECT_EQ(out[3], 1.0f);
        EXPECT_EQ(out[2], 0.5f);
    }
    folder.process(folder_inputs(2.0f), controls, out);
    EXPECT_EQ(out[3], -1.0f) << "u = 2 lies on the falling piece";
}

TEST(Wavefolder, MixZeroGivesTheAlignedDryTimesGainPlusOffset) {
    const auto controls = folder_controls(8.0f, 0.0f, -2.0f, 0.5f);
    m::WavefolderNode folder(controls);
    std::array<float, 4> out{};
    float previous = 0.0f;
    for (int i = 0; i < 50; ++i) {
        const float x = std::sin(0.37f * static_cast<float>(i));
        folder.process(folder_inputs(x), controls, out);
        // The dry path averages the last two inputs, which gives it the same half-frame delay as
        // the mean fold. For x = 0 and then sin(0.37) ≈ 0.3616, dry is 0.1808 and the output 0.5 -
        // 0.3616 = 0.1384.
        const double dry = (static_cast<double>(previous) + x) / 2.0;
        EXPECT_EQ(out[0], static_cast<float>(0.5 + -2.0 * dry));
        EXPECT_EQ(out[2], static_cast<float>(dry));
        previous = x;
    }
}

TEST(Wavefolder, SanitisesItsSettings) {
    struct Case {
        std::string name;
        m::WavefolderSettings in;
        m::WavefolderSettings out;
    };
    // The fields are drive, bias, threshold, mix, gain and offset. A value that is not finite
    // returns to its default and is not clamped, so an infinite bias does not become 8. The
    // threshold's lower limit is 0.01, which keeps it above 0.
    const Case cases[] = {
        {"defaults", {}, {}},
        {"not finite", {nan_f, inf_f, nan_f, -inf_f, nan_f, inf_f}, {}},
        {"above", {40.0f, 9.0f, 5.0f, 2.0f, 5.0f, 5.0f}, {32.0f, 8.0f, 4.0f, 1.0f, 4.0f, 4.0f}},
        {"below",
         {-1.0f, -9.0f, 0.0f, -1.0f, -5.0f, -5.0f},
         {0.0f, -8.0f, 0.01f, 0.0f, -4.0f, -4.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.in.sanitized(), c.out);
    }
    const std::array<float, 7> controls{1.0f, 0.5f, 2.0f, 0.25f, 3.0f, -1.0f, 1.0f};
    const std::array<float, 6> offsets{9.0f, 1.0f, 2.0f, 3.0f, 4.0f, 9.0f};
    // Only the sums are formed here: threshold 2 + 3 = 5 and mix 0.25 + 4 = 4.25 stay beyond the
    // limits that sanitized() applies. The two 9s sit in the signal and trigger slots and must not
    // leak into the settings.
    EXPECT_EQ(m::WavefolderSettings::from_controls(controls, offsets),
              (m::WavefolderSettings{2.0f, 2.5f, 5.0f, 4.25f, 3.0f, -1.0f}));
}

TEST(Wavefolder, ResetsItsHistoryOnceForAHeldTriggerAndOnNoteWhenAsked) {
    auto controls = folder_controls(1.0f);
    m::WavefolderNode folder(controls);
    std::array<float, 4> out{};
    folder.process(folder_inputs(0.5f), controls, out);
    folder.process(folder_inputs(0.5f, 1.0f), controls, out);
    EXPECT_EQ(out[2], 0.25f) << "reset before the step: (0 + 0.5) / 2";
    folder.process(folder_inputs(0.5f, 1.0f), controls, out);
    EXPECT_EQ(out[2], 0.5f) << "still high: no second reset";
    controls[6] = 0.0f;
    // Slot 6 is 0, so the note start keeps the last input of 0.5. The same call with slot 6 at 1
    // clears it.
    folder.note_start(controls);
    EXPECT_EQ(folder.previous_input(), 0.5);
    controls[6] = 1.0f;
    folder.note_start(controls);
    EXPECT_EQ(folder.previous_input(), 0.0);
    folder.process(folder_inputs(0.8f), controls, out);
    // An explicit restart takes no controls and clears both remembered values, the raw input and
    // the normalised one.
    folder.restart();
    EXPECT_EQ(folder.previous_input(), 0.0);
    EXPECT_EQ(folder.previous_normalised(), 0.0);
}

// The energy of `x` (an integer number of periods of 5 kHz at 48 kHz) off
// the harmonics of 5 kHz below Nyquist and DC, as a share of its whole
// energy in dB: what aliasing put between them.
[[nodiscard]] double off_harmonic_db(const std::vector<double>& x) {
    // The signal must not be silent, since a total of 0 would make the final ratio 0 / 0. Its
    // length must be a multiple of 48 samples, which hold 5 periods, or the harmonics would leak
    // into each other.
    const auto length = static_cast<double>(x.size());
    double total = 0.0;
    for (const double value : x) {
        total += value * value;
    }
    double harmonic = 0.0;
    // k = 4 is 20 kHz, the last multiple of 5 kHz below 24 kHz. The fifth harmonic, 25 kHz,
    // already lands on 23 kHz and so counts as aliasing.
    for (int k = 0; k <= 4; ++k) {
        double re = 0.0;
        double im = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double phase =
                2.0 * std::numbers::pi * 5000.0 * k * static_cast<double>(n) / 48000.0;
            re += x[n] * std::cos(phase);
            im += x[n] * std::sin(phase);
        }
        // Parseval over whole periods: |X|² / N for DC, twice that elsewhere.
        harmonic += (k == 0 ? 1.0 : 2.0) * (re * re + im * im) / length;
    }
    return 10.0 * std::log10((total - harmonic) / total);
}

TEST(Wavefolder, AFoldedFiveKilohertzSineAliasesLessThanTheNaiveFold) {
    const auto controls = folder_controls(8.0f);
    m::WavefolderNode folder(controls);
    // The first 480 frames, 50 periods, are left out so that the start from a zero history does
    // not enter the measurement.
    constexpr std::size_t settle = 480;
    constexpr std::size_t length = 4800; // 500 periods
    std::vector<double> folded;
    std::vector<double> naive;
    std::array<float, 4> out{};
    for (std::size_t i = 0; i < settle + length; ++i) {
        const float x = static_cast<float>(
            std::sin(2.0 * std::numbers::pi * 5000.0 * static_cast<double>(i) / 48000.0));
        folder.process(folder_inputs(x), controls, out);
        if (i >= settle) {
            folded.push_back(out[1]);
            // Drive 8 with no bias and threshold 1 makes 8x the position the node folds too, so
            // both signals fold the same input and differ only in averaging over the step.
            naive.push_back(m::WavefolderNode::fold(8.0 * static_cast<double>(x)));
        }
    }
    const double antialiased_db = off_harmonic_db(folded);
    const double naive_db = off_harmonic_db(naive);
    // 3 dB less means that the share of energy off the harmonics is at most about half that of the
    // naive fold.
    EXPECT_LT(antialiased_db, naive_db - 3.0);
    std::cout << std::setprecision(5)
              << "5 kHz sine folded at drive 8, energy off its harmonics: " << antialiased_db
              << " dB (mean fold) vs " << naive_db << " dB (naive fold)\n";
}

TEST(WavefolderStorage, BuildsInlineFromItsControls) {
    const m::CompiledNode node = modular_test_support::compiled_node({K::Wavefolder{}});
    const auto row = m::NodeStorageRow::plan(node, false, 48000.0f);
    ASSERT_TRUE(row.has_value());
    // The planned total equals the size of the controls alone, so the wavefolder adds no bytes of
    // its own to the row. Its state is read directly below, while the noise state is reached
    // through a pointer.
    EXPECT_EQ(row->total, *m::NodeControlStorage::size(row->controls)) << "an inline state";
    const auto built =
        m::NodeStorage::build(node, 1, node.parameters, *row, 48000.0f, std::nullopt);
    ASSERT_TRUE(built.has_value());
    const auto* state = built->state.get_if<m::StorageKind::Wavefolder>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->settings(), m::WavefolderSettings{});
}

} // namespace modular_noise_wavefolder_test
} // namespace
