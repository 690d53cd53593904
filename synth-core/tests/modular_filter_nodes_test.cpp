// The filter nodes: the note-relative cutoff and its clamp, the gains, the
// state-variable mix and outputs, the ladder's slope blend, the filter
// bank's levels and mix, the restarts, and the responses measured through a
// small compiled patch (an oscillator's sine into each filter) in both
// signal precisions, whatever the block size, without allocating.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/nodes/adapters/bank.hpp>
#include <synth_core/synth/modular/nodes/filter/ladder.hpp>
#include <synth_core/synth/modular/nodes/filter/precise.hpp>
#include <synth_core/synth/modular/nodes/filter/state_variable.hpp>
#include <synth_core/synth/modular/nodes/filter/svf.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {
namespace modular_filter_nodes_test {

namespace m = synth_core::modular;
using K = m::ModularNodeKind;

// Every node and patch here runs at this rate. It also sets the cores' upper cutoff, 0.45 × 48000
// = 21600 Hz, and makes 0.1 s equal 4800 frames.
constexpr float rate = 48000.0f;
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// The catalog defaults of each kind, in control order.
[[nodiscard]] std::vector<float> svf_defaults() {
    // The tests write to these by index: 0 is the cutoff, 1 the Q, 2 the key tracking, 3 to 5 the
    // mix gains of low, band and high, and 7 the output gain in dB. The default mix is the lowpass
    // alone.
    return {1200.0f, 0.70710677f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
}
[[nodiscard]] std::vector<float> ladder_defaults() {
    // By index: cutoff, resonance, key tracking, drive in dB, saturation, passband compensation,
    // slope in dB per octave and output gain in dB.
    return {1200.0f, 0.2f, 0.0f, 0.0f, 1.0f, 0.0f, 24.0f, 0.0f};
}
[[nodiscard]] std::vector<float> bank_defaults() {
    // Of these eight leading values the tests use 0 as the global tuning, 5 as the output gain in
    // dB, 6 as the dry/wet and 7 as the key tracking. The order matters, as the node receives only
    // a flat span.
    std::vector<float> controls{0.0f, 7.0f, 1.0f, 100.0f, 7500.0f, 0.0f, 1.0f, 0.0f};
    // Fourteen band levels take indices 8 to 21, and twelve centres follow at 22 to 33, which
    // makes 34 controls. There are two more levels than centres in the loop below.
    controls.insert(controls.end(), 14, 1.0f);
    for (const float centre : {125.0f, 175.0f, 250.0f, 350.0f, 500.0f, 700.0f, 1000.0f, 1400.0f,
                               2000.0f, 2800.0f, 4000.0f, 5600.0f}) {
        controls.push_back(centre);
    }
    return controls;
}
[[nodiscard]] std::vector<double> widened(const std::vector<float>& values) {
    // Each binary32 value is exactly representable in binary64, so the precise nodes start from
    // the same numbers and can be held to the same expected results.
    return {values.begin(), values.end()};
}

// What one frame of a node left in its pitch cache and its core.
struct Tuned {
    // The pitch is in semitones from note 60 after its clamp, and the ratio is 2^(pitch / 12). The
    // core cutoff is read separately because the core applies limits of its own.
    double pitch;
    double ratio;
    double core_cutoff;
};

// One frame of each node kind that follows the note, given the cutoff
// control, the key tracking, the note and the cutoff offset input.
struct Tracker {
    // One signature hides where the kinds differ: argument order, sample type and the way to the
    // core's cutoff. Each call builds a new node, so no pitch cache or filter state passes from
    // one case to the next.
    std::string name;
    std::function<Tuned(float cutoff, float tracking, float note, float offset)> frame;
};

[[nodiscard]] std::vector<Tracker> trackers() {
    return {
        {"filter",
         [](float cutoff, float tracking, float note, float offset) {
             m::SvfNode node(rate, m::FilterMode::Lowpass);
             // This kind has just three controls, with the tracking at index 2. The resonance is 0
             // and the audio input silent, since only the tuning is read back.
             const std::array<float, 3> controls{cutoff, 0.0f, tracking};
             (void)node.process(controls, std::array<float, 3>{0.0f, offset, 0.0f}, note);
             return Tuned{node.pitch().pitch, node.pitch().ratio, node.core().cutoff_hz};
         }},
        {"state variable filter",
         [](float cutoff, float tracking, float note, float offset) {
             m::StateVariableFilterNode node(rate);
             std::vector<float> controls = svf_defaults();
             controls[0] = cutoff;
             controls[2] = tracking;
             std::array<float, 7> out{};
             node.process(controls, std::array<float, 4>{0.0f, offset, 0.0f, 0.0f}, out, note);
             return Tuned{node.pitch().pitch, node.pitch().ratio, node.core().cutoff_hz};
         }},
        {"ladder filter",
         [](float cutoff, float tracking, float note, float offset) {
             m::LadderFilterNode node(rate, m::EdgeFilterMode::Lowpass);
             std::vector<float> controls = ladder_defaults();
             controls[0] = cutoff;
             controls[2] = tracking;
             std::array<float, 8> out{};
             // Input 1 is the cutoff offset in semitones for every kind. The ladder takes the note
             // before the outputs, while the state-variable and precise nodes take it last.
             node.process(controls, std::array<float, 4>{0.0f, offset, 0.0f, 0.0f}, note, out);
             return Tuned{node.pitch().pitch, node.pitch().ratio,
                          node.core().core().params().cutoff_hz};
         }},
        {"precise state variable filter",
         [](float cutoff, float tracking, float note, float offset) {
             m::PreciseStateVariableFilterNode node(rate);
             std::vector<double> controls = widened(svf_defaults());
             controls[0] = cutoff;
             controls[2] = tracking;
             std::array<double, 7> out{};
             node.process(controls, std::array<double, 4>{0.0, offset, 0.0, 0.0}, out, note);
             return Tuned{node.pitch().pitch, node.pitch().ratio, node.core().cutoff_hz};
         }},
        {"precise ladder filter",
         [](float cutoff, float tracking, float note, float offset) {
             m::PreciseLadderFilterNode node(rate, m::EdgeFilterMode::Highpass);
             std::vector<double> controls = widened(ladder_defaults());
             controls[0] = cutoff;
             controls[2] = tracking;
             std::array<double, 8> out{};
             node.process(controls, std::array<double, 4>{0.0, offset, 0.0, 0.0}, out, note);
             // The precise ladder's core exposes its parameters directly, whereas the binary32
             // ladder above needs one more `core()` to reach them.
             return Tuned{node.pitch().pitch, node.pitch().ratio, node.core().params().cutoff_hz};
         }},
    };
}

TEST(FilterNodes, NoteSixtyKeepsTheCutoffControlWhateverTheKeyTracking) {
    for (const Tracker& kind : trackers()) {
        SCOPED_TRACE(kind.name);
        for (const float tracking : {-2.0f, -0.5f, 0.0f, 1.0f, 2.0f}) {
            SCOPED_TRACE(tracking);
            // Note 60 is the origin of the tracking, so (60 − 60) × tracking is 0 and the ratio
            // exactly 1. Both this and 1234.5 are exact in binary32, so equality is the right test
            // for the precise kinds too.
            const Tuned tuned = kind.frame(1234.5f, tracking, 60.0f, 0.0f);
            EXPECT_EQ(tuned.ratio, 1.0);
            EXPECT_EQ(tuned.core_cutoff, 1234.5);
        }
    }
}

TEST(FilterNodes, TheNoteMovesTheCutoffByItsTrackingAndThePitchIsClampedAt192) {
    struct Case {
        std::string name;
        float cutoff;
        float tracking;
        float note;
        float offset;
        double pitch;
        double ratio;
        double core_cutoff;
    };
    // The pitch is tracking × (note − 60) + offset: note 36 at half tracking gives −24 × 0.5 =
    // −12. "Far below" gives −120 − 200 = −320, held at −192; 1000 / 65536 Hz is then under the
    // core's floor of 20 Hz. Every ratio is a power of two, so the comparisons can be exact.
    const Case cases[] = {
        {"an octave up at full tracking", 1000.0f, 1.0f, 72.0f, 0.0f, 12.0, 2.0, 2000.0},
        {"an octave down at half tracking", 1000.0f, 0.5f, 36.0f, 0.0f, -12.0, 0.5, 500.0},
        {"the offset alone", 1000.0f, 0.0f, 100.0f, -24.0f, -24.0, 0.25, 250.0},
        // 67 × 2 + 66 = 200 semitones: held at 192, and the core at 0.45 × rate.
        {"tracking 2 on note 127 with +66", 1000.0f, 2.0f, 127.0f, 66.0f, 192.0, 65536.0, 21600.0},
        {"far below", 1000.0f, 2.0f, 0.0f, -200.0f, -192.0, 1.0 / 65536.0, 20.0},
    };
    for (const Tracker& kind : trackers()) {
        SCOPED_TRACE(kind.name);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Tuned tuned = kind.frame(c.cutoff, c.tracking, c.note, c.offset);
            EXPECT_EQ(tuned.pitch, c.pitch);
            EXPECT_EQ(tuned.ratio, c.ratio);
            EXPECT_EQ(tuned.core_cutoff, c.core_cutoff);
        }
    }
}

TEST(FilterNodes, TheResonantFilterOutputsTheResponseOfItsMode) {
    // The mode's response is the core's low, band or high of the same
    // recurrence; all three filters see the same input.
    m::SvfNode low(rate, m::FilterMode::Lowpass);
    m::SvfNode band(rate, m::FilterMode::Bandpass);
    m::SvfNode high(rate, m::FilterMode::Highpass);
    // With a tracking of 0 the note 64 used below leaves the cutoff at 800 Hz.
    const std::array<float, 3> controls{800.0f, 0.5f, 0.0f};
    // The fixed seed repeats the same input on every run, so a failing frame number can be
    // reproduced.
    std::mt19937 random(117);
    std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
    for (int frame = 0; frame < 500; ++frame) {
        const std::array<float, 3> in{signal(random), 0.0f, 0.0f};
        const float l = low.process(controls, in, 64.0f);
        const float b = band.process(controls, in, 64.0f);
        const float h = high.process(controls, in, 64.0f);
        // high = x − k band − low, in binary32.
        EXPECT_EQ(h, in[0] - low.core().k * b - l) << "frame " << frame;
    }
    // The damping falls linearly with the resonance: 2 at 0, and 2 − 1.9 × 0.5 = 1.05 here. Even a
    // resonance of 1 leaves 0.1, so the damping does not reach 0 within that range.
    EXPECT_EQ(low.core().k, 2.0f - 1.9f * 0.5f);
    // The two integrator states must not depend on the mode, which only selects the response that
    // is returned. Equal states after 500 frames show that the three nodes ran the same
    // recurrence.
    EXPECT_EQ(low.core().ic1eq, band.core().ic1eq);
    EXPECT_EQ(low.core().ic2eq, high.core().ic2eq);
}

// The comparison is exact, case included. Both enumerations must spell the modes they share alike.
TEST(FilterNodes, ModeTextsAreTheDocumentsOwn) {
    EXPECT_EQ(m::text_of(m::FilterMode::Lowpass), "lowpass");
    EXPECT_EQ(m::text_of(m::FilterMode::Bandpass), "bandpass");
    EXPECT_EQ(m::text_of(m::FilterMode::Highpass), "highpass");
    EXPECT_EQ(m::text_of(m::EdgeFilterMode::Lowpass), "lowpass");
    EXPECT_EQ(m::text_of(m::EdgeFilterMode::Highpass), "highpass");
}

// A state-variable node run on a noise-like input.
struct SvfRun {
    std::vector<float> controls = svf_defaults();
    m::StateVariableFilterNode node{rate};
    std::array<float, 7> out{};
    // The gain offset goes to input 3, where it adds to the input gain in dB. The note stays at
    // 60, so no test using this helper moves the cutoff by key tracking.
    void frame(float x, float gain_offset = 0.0f) {
        node.process(controls, std::array<float, 4>{x, 0.0f, 0.0f, gain_offset}, out, 60.0f);
    }
};

TEST(StateVariableFilterNode, TheMixGainsSelectAndSumTheResponses) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
    SvfRun low_only;
    low_only.controls[0] = 900.0f;
    // The copy is taken before any frame has run, so both nodes start with the same settings and
    // state and differ only in the mix gain set next.
    SvfRun notch = low_only;
    notch.controls[5] = 1.0f; // lowpass 1, band 0, highpass 1
    for (int frame = 0; frame < 2000; ++frame) {
        SCOPED_TRACE(frame);
        const float x = signal(random);
        low_only.frame(x);
        notch.frame(x);
        // With the default gains of 1, 0 and 0 the mix must be the lowpass output bit for bit;
        // even a rounding difference would fail.
        EXPECT_EQ(low_only.out[0], low_only.out[1]);
        // The mix sums the rounded low and high; the notch rounds their
        // binary64 sum: within the rounding of the two terms.
        const float bound = std::numeric_limits<float>::epsilon() *
                            (std::fabs(notch.out[1]) + std::fabs(notch.out[3]));
        EXPECT_NEAR(notch.out[0], notch.out[4], bound);
    }
}

TEST(StateVariableFilterNode, ItsOutputsAreTheResponsesOfOneRecurrence) {
    SvfRun run;
    run.controls[1] = 3.0f; // Q 3: k = 1/3
    run.controls[7] = -6.0f;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
    // The output gain applies to the response ports as well as the mix. Dividing by 10^(−6 / 20),
    // about 0.501, gives back the responses that the identities below are about.
    const double gain = std::pow(10.0, -6.0 / 20.0);
    for (int frame = 0; frame < 500; ++frame) {
        SCOPED_TRACE(frame);
        run.frame(signal(random));
        const double k = run.node.core().k;
        const double low = run.out[1] / gain;
        const double band = run.out[2] / gain;
        const double high = run.out[3] / gain;
        // The tolerance grows with the size of the responses, about 34 binary32 epsilons, because
        // each port is rounded separately. The added 1e-3 keeps it above zero when all three
        // responses are near 0.
        const double tolerance = 4e-6 * (std::fabs(low) + std::fabs(band) + std::fabs(high) + 1e-3);
        EXPECT_NEAR(run.out[4] / gain, low + high, tolerance) << "notch";
        EXPECT_NEAR(run.out[5] / gain, low + high - k * band, tolerance) << "allpass";
        // The band response peaks at 1 / k, so multiplying by k brings the peak to 1 whatever the
        // Q.
        EXPECT_NEAR(run.out[6] / gain, k * band, tolerance) << "unity-peak band";
    }
    // Here the damping is 1 / Q, unlike the resonant filter, which derives it from a resonance
    // amount.
    EXPECT_FLOAT_EQ(static_cast<float>(run.node.core().k), 1.0f / 3.0f);
    EXPECT_EQ(run.node.output_gain().decibels, -6.0f);
}

TEST(StateVariableFilterNode, GainsThatAreNotFiniteOrOutOfRangeAreMadeSafeForTheFrame) {
    struct Case {
        std::string name;
        float offset;     // into the input gain
        float equivalent; // the offset it amounts to
    };
    // Values that are not finite fall back to 0 dB rather than to the nearer bound, so plus
    // infinity does not become 24 dB. Only finite values are held to −96 … 24.
    const Case cases[] = {
        {"NaN is 0 dB", nan_f, 0.0f},
        {"infinity is 0 dB", inf_f, 0.0f},
        {"above 24 dB", 100.0f, 24.0f},
        {"below -96 dB", -200.0f, -96.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SvfRun odd;
        SvfRun plain;
        for (int frame = 0; frame < 64; ++frame) {
            const float x = std::sin(0.05f * static_cast<float>(frame));
            // Just one frame is odd and the run goes on to frame 63. A NaN that reached the
            // integrators would stay there, so the 23 frames after it show that the state was kept
            // clean as well as the output.
            const bool odd_frame = frame == 40;
            odd.frame(x, odd_frame ? c.offset : 0.0f);
            plain.frame(x, odd_frame ? c.equivalent : 0.0f);
            EXPECT_EQ(odd.out, plain.out) << "frame " << frame;
            if (odd_frame) {
                // The input gain control is at 0 dB, so the offset alone decides the sum. The
                // cache must hold the value used, not the one received.
                EXPECT_EQ(odd.node.input_gain().decibels, c.equivalent);
            }
        }
    }
    // The output gain is sanitised the same way.
    SvfRun odd;
    SvfRun plain;
    odd.controls[7] = nan_f;
    // A NaN in the control itself is treated like one from an input: the default output gain of 0
    // dB gives the same frame.
    odd.frame(0.5f);
    plain.frame(0.5f);
    EXPECT_EQ(odd.out, plain.out);
}

// A ladder node at `slope` in `mode`.
[[nodiscard]] std::vector<std::array<float, 8>> ladder_frames(m::EdgeFilterMode mode, float slope,
                                                              int frames = 400) {
    // Each call builds its own node and feeds it the same sine from frame 0, so results for
    // different modes and slopes can be compared frame by frame.
    m::LadderFilterNode node(rate, mode);
    std::vector<float> controls = ladder_defaults();
    controls[0] = 700.0f;
    controls[1] = 0.6f;
    controls[6] = slope;
    std::vector<std::array<float, 8>> out(frames);
    for (int frame = 0; frame < frames; ++frame) {
        const float x = 0.5f * std::sin(0.07f * static_cast<float>(frame));
        node.process(controls, std::array<float, 4>{x, 0.0f, 0.0f, 0.0f}, 60.0f, out[frame]);
    }
    return out;
}

TEST(LadderFilterNode, TheSlopeBlendsTheTapsOfItsMode) {
    using M = m::EdgeFilterMode;
    // Whole slopes give the tap itself.
    const std::array<std::pair<float, std::size_t>, 4> whole{
        {{6.0f, 1}, {12.0f, 2}, {18.0f, 3}, {24.0f, 4}}};
    // The slope divided by 6 is the tap: 18 / 6 = 3. Output 0 is the blend, and outputs 1 to 4
    // carry the lowpass taps in order, so at a whole slope the blend must add no rounding.
    for (const auto& [slope, port] : whole) {
        SCOPED_TRACE(slope);
        for (const auto& frame : ladder_frames(M::Lowpass, slope)) {
            EXPECT_EQ(frame[0], frame[port]);
        }
    }
    // 15 dB per octave: the mean of the 12 and 18 dB taps.
    for (const auto& frame : ladder_frames(M::Lowpass, 15.0f)) {
        // 15 / 6 = 2.5 lies halfway between taps 2 and 3, hence equal weights. The bound below
        // allows for rounding in the blend, which the whole slopes do not need.
        const float mean = 0.5f * (frame[2] + frame[3]);
        EXPECT_NEAR(frame[0], mean,
                    2.0f * std::numeric_limits<float>::epsilon() *
                        (std::fabs(frame[2]) + std::fabs(frame[3])));
    }
    // 24 dB per octave in highpass mode: highpass tap 4, which output 5
    // carries in either mode.
    const auto high = ladder_frames(M::Highpass, 24.0f);
    const auto low = ladder_frames(M::Lowpass, 24.0f);
    float largest = 0.0f;
    for (std::size_t f = 0; f < high.size(); ++f) {
        EXPECT_EQ(high[f][0], high[f][5]);
        // The mode affects output 0 alone: the tap outputs must be the same in both nodes, or a
        // cable from a tap would change its sound with the mode.
        EXPECT_EQ(high[f][5], low[f][5]);
        EXPECT_EQ(high[f][1], low[f][1]);
        largest = std::max(largest, std::fabs(high[f][0]));
    }
    // Two silent nodes would pass every equality above, so the highpass output must also have
    // moved.
    EXPECT_GT(largest, 0.01f);
    // A slope that is not finite is 24.
    const auto undefined = ladder_frames(M::Lowpass, nan_f);
    for (std::size_t f = 0; f < undefined.size(); ++f) {
        EXPECT_EQ(undefined[f][0], low[f][0]);
    }
}

TEST(LadderFilterNode, TheRecordGoesToTheCoreInItsOrderWithTheOffsets) {
    m::LadderFilterNode node(rate, m::EdgeFilterMode::Lowpass);
    // Saturation 0.25 and compensation 0.75 differ so that swapping them on the way to the core
    // would show. The slope and the output gain are not among the core parameters checked below.
    const std::vector<float> controls{1500.0f, 0.5f, 0.0f, 6.0f, 0.25f, 0.75f, 24.0f, -12.0f};
    std::array<float, 8> out{};
    // The offsets are +12 semitones, +0.25 resonance and −3 dB drive: 1500 Hz doubles to 3000, 0.5
    // becomes 0.75, and 6 dB becomes 3.
    node.process(controls, std::array<float, 4>{0.0f, 12.0f, 0.25f, -3.0f}, 60.0f, out);
    const filter_core::LadderParams& params = node.core().core().params();
    EXPECT_EQ(params.cutoff_hz, 3000.0);
    EXPECT_EQ(params.resonance, 0.75);
    EXPECT_EQ(params.drive_db, 3.0);
    EXPECT_EQ(params.saturation, 0.25);
    EXPECT_EQ(params.passband_compensation, 0.75);
    // −12 dB is 10^(−12 / 20), or 0.2512 as a factor. The node applies it itself, outside the
    // ladder core.
    EXPECT_FLOAT_EQ(node.output_gain().gain, 0.25118864f);
}

TEST(PreciseLadderFilterNode, SanitisesItsOutputGain) {
    struct Case {
        double db;
        double equivalent;
    };
    // This output gain is held within −36 … 12 dB, narrower than the input gain of the
    // state-variable filter. Minus infinity is not finite, so it becomes 0 dB and not −36.
    const Case cases[] = {{std::nan(""), 0.0}, {-inf_f, 0.0}, {40.0, 12.0}, {-50.0, -36.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        m::PreciseLadderFilterNode odd(rate, m::EdgeFilterMode::Lowpass);
        m::PreciseLadderFilterNode plain(rate, m::EdgeFilterMode::Lowpass);
        std::vector<double> controls = widened(ladder_defaults());
        std::vector<double> plain_controls = controls;
        // The odd value stays in place for the whole run, so the check must hold on each frame and
        // not just when the gain first changes.
        controls[7] = c.db;
        plain_controls[7] = c.equivalent;
        std::array<double, 8> a{};
        std::array<double, 8> b{};
        for (int frame = 0; frame < 32; ++frame) {
            const std::array<double, 4> in{std::sin(0.1 * frame), 0.0, 0.0, 0.0};
            odd.process(controls, in, a, 60.0);
            plain.process(plain_controls, in, b, 60.0);
            EXPECT_EQ(a, b);
        }
        EXPECT_EQ(odd.output_gain().decibels, c.equivalent);
    }
}

// A bank node with its default controls.
struct BankRun {
    std::vector<float> controls = bank_defaults();
    // Input 0 is the signal, 1 the tuning offset and 3 the dry/wet offset. The fourteen level
    // offsets take 4 to 17, which makes 18.
    std::vector<float> inputs = std::vector<float>(18, 0.0f);
    m::BankAdapter node{rate};
    std::array<float, 15> out{};
    void frame(float x) {
        // Only the signal is rewritten, so offsets that a test puts into the other inputs stay for
        // all later frames.
        inputs[0] = x;
        node.process(controls, inputs, 60.0f, out);
    }
};

TEST(BankAdapter, DryWetZeroPassesTheInputTimesTheOutputGain) {
    BankRun run;
    run.controls[5] = -6.0f;
    run.controls[6] = 0.0f;
    const float gain = std::pow(10.0f, -6.0f / 20.0f);
    for (int frame = 0; frame < 300; ++frame) {
        const float x = std::sin(0.03f * static_cast<float>(frame));
        run.frame(x);
        // Over 300 frames the bands have built up state of their own. With the dry/wet at 0 none
        // of it may reach the output, which has to stay the input times about 0.501.
        EXPECT_NEAR(run.out[0], x * gain, 1e-6f) << "frame " << frame;
    }
    // The dry/wet offset input counts, clamped to 0 … 1.
    run.inputs[3] = -5.0f;
    // The control at 1 plus the offset of −5 gives −4, which is held at 0 and so is fully dry
    // again. Without the clamp the wet signal would enter with a negative weight.
    run.controls[6] = 1.0f;
    run.frame(0.5f);
    EXPECT_NEAR(run.out[0], 0.5f * gain, 1e-6f);
}

TEST(BankAdapter, DryWetOneWithEveryLevelZeroIsSilentOnEveryOutput) {
    BankRun run;
    // Indices 8 to 21 are the fourteen levels. The default dry/wet of 1 removes the dry signal, so
    // any sound left would have to come from a band.
    std::fill(run.controls.begin() + 8, run.controls.begin() + 22, 0.0f);
    for (int frame = 0; frame < 300; ++frame) {
        run.frame(std::sin(0.2f * static_cast<float>(frame)));
        for (const float value : run.out) {
            // ASSERT ends the test at the first sample that is not zero, rather than reporting up
            // to 4500 of them.
            ASSERT_EQ(value, 0.0f) << "frame " << frame;
        }
    }
}

TEST(BankAdapter, LevelsAreHeldWithinFourAndMadeSafe) {
    struct Case {
        std::string name;
        float control;
        float offset;
        float equivalent; // the level control alone that gives the same
    };
    // The bounds apply to the sum of control and offset: 1 + 6 = 7 is held at 4. A sum that is not
    // finite makes the level 0 and does not fall back to the control's 1, so a bad offset mutes
    // its band.
    const Case cases[] = {
        {"an offset reaching 7 is held at 4", 1.0f, 6.0f, 4.0f},
        {"reaching -9 is held at -4", -1.0f, -8.0f, -4.0f},
        {"a NaN offset is level 0", 1.0f, nan_f, 0.0f},
        {"an infinite offset is level 0", 1.0f, inf_f, 0.0f},
        {"within the bounds it adds", 0.5f, 1.25f, 1.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first, a middle and the last band are tried, so an index shifted by one at either
        // end of the level range would show.
        for (const std::size_t band : {std::size_t{0}, std::size_t{7}, std::size_t{13}}) {
            SCOPED_TRACE(band);
            BankRun odd;
            BankRun plain;
            odd.controls[8 + band] = c.control;
            odd.inputs[4 + band] = c.offset;
            // The plain node reaches the same level through its control alone, its offset input
            // staying 0. Exact equality of all fifteen outputs also shows that no other band was
            // touched.
            plain.controls[8 + band] = c.equivalent;
            for (int frame = 0; frame < 200; ++frame) {
                const float x = std::sin(0.11f * static_cast<float>(frame));
                odd.frame(x);
                plain.frame(x);
                EXPECT_EQ(odd.out, plain.out) << "frame " << frame;
            }
        }
    }
}

TEST(BankAdapter, TheNoteAndTheOffsetTuneEveryBand) {
    BankRun tuned;
    tuned.controls[7] = 1.0f; // full key tracking
    tuned.controls[0] = 2.0f; // global tuning
    tuned.inputs[1] = 10.0f;  // and its offset: 12 semitones with the note
    // The node is called directly because `frame` fixes the note at 60. There the tracking adds
    // nothing, so 2 + 10 = 12 semitones remain.
    tuned.node.process(tuned.controls, tuned.inputs, 60.0f, tuned.out);
    EXPECT_EQ(tuned.node.bank().params().shift_semitones, 12.0f);
    tuned.node.process(tuned.controls, tuned.inputs, 48.0f, tuned.out);
    // Note 48 at full tracking adds −12, which cancels the 12 from tuning and offset and leaves
    // the centres unshifted.
    EXPECT_EQ(tuned.node.bank().params().shift_semitones, 0.0f);
    // 1000 Hz is entry 6 of the twelve centres in `bank_defaults` but entry 7 here, so the bank's
    // own list has one frequency ahead of them.
    EXPECT_FLOAT_EQ(tuned.node.bank().frequencies()[7], 1000.0f);
}

// Runs a node twice: once fresh, once after a warm-up and its reset; from
// the reset on both must give the same samples.
TEST(FilterNodes, AResetClearsTheStatesAndKeepsTheSettings) {
    // The signal is a function of the frame number alone, so after the reset both nodes can be
    // given it again from frame 0.
    const auto signal = [](int frame) {
        return 0.8f * std::sin(0.09f * static_cast<float>(frame)) +
               0.1f * std::sin(1.3f * static_cast<float>(frame));
    };
    {
        const std::array<float, 3> controls{900.0f, 0.7f, 0.0f};
        m::SvfNode used(rate, m::FilterMode::Bandpass);
        for (int f = 0; f < 300; ++f) {
            (void)used.process(controls, std::array<float, 3>{signal(f), 0.0f, 0.0f}, 60.0f);
        }
        // The controls go into every call, but the mode and the rate were set at construction and
        // have to survive the reset for the two nodes to agree.
        used.reset();
        m::SvfNode fresh(rate, m::FilterMode::Bandpass);
        for (int f = 0; f < 300; ++f) {
            const std::array<float, 3> in{signal(f), 0.0f, 0.0f};
            EXPECT_EQ(used.process(controls, in, 60.0f), fresh.process(controls, in, 60.0f));
        }
    }
    // The sample type is taken from the controls, so one body serves binary32 and binary64 nodes.
    // `make` is called twice because the used and the fresh node must not share state.
    const auto compare = [&](auto make, const auto& controls, std::size_t outputs) {
        auto used = make();
        auto fresh = make();
        using Value = std::decay_t<decltype(controls[0])>;
        // 18 is the bank's input count, the largest among these kinds; the others are handed the
        // same long span and read their signal from index 0 as well.
        std::vector<Value> inputs(18, Value{0});
        std::vector<Value> a(outputs);
        std::vector<Value> b(outputs);
        for (int f = 0; f < 300; ++f) {
            inputs[0] = static_cast<Value>(signal(f));
            // This warm-up leaves energy in the filter states. The outputs are ignored, and
            // `fresh` is not run, so it is still in its initial state when the comparison starts.
            used->process(controls, inputs, a, Value{60});
        }
        used->reset();
        for (int f = 0; f < 300; ++f) {
            inputs[0] = static_cast<Value>(signal(f));
            used->process(controls, inputs, a, Value{60});
            fresh->process(controls, inputs, b, Value{60});
            // ASSERT stops at the first differing frame; later frames of a recurrence would differ
            // only as a consequence.
            ASSERT_EQ(a, b) << "frame " << f;
        }
    };
    std::vector<float> svf_controls = svf_defaults();
    svf_controls[1] = 4.0f;
    compare([] { return std::make_unique<m::StateVariableFilterNode>(rate); }, svf_controls, 7);
    compare([] { return std::make_unique<m::PreciseStateVariableFilterNode>(rate); },
            widened(svf_controls), 7);
    std::vector<float> ladder_controls = ladder_defaults();
    ladder_controls[1] = 1.1f;
    // High resonance with 12 dB of drive leaves strong, non-linearly shaped states after the
    // warm-up, so a state that the reset missed would be heard in the first frames.
    ladder_controls[3] = 12.0f;
    compare(
        [] {
            return std::make_unique<m::PreciseLadderFilterNode>(rate, m::EdgeFilterMode::Lowpass);
        },
        widened(ladder_controls), 8);
    // The ladder and bank take the note before their outputs.
    struct Ladder {
        // The wrapper puts the note last, as `compare` passes it, and forwards it in the node's
        // own order.
        m::LadderFilterNode node{rate, m::EdgeFilterMode::Highpass};
        void process(std::span<const float> c, std::span<const float> i, std::span<float> o,
                     float note) {
            node.process(c, i, note, o);
        }
        void reset() { node.reset(); }
    };
    struct Bank {
        m::BankAdapter node{rate};
        void process(std::span<const float> c, std::span<const float> i, std::span<float> o,
                     float note) {
            node.process(c, i, note, o);
        }
        void reset() { node.reset(); }
    };
    compare([] { return std::make_unique<Ladder>(); }, ladder_controls, 8);
    std::vector<float> bank_controls = bank_defaults();
    bank_controls[1] = 20.0f;
    compare([] { return std::make_unique<Bank>(); }, bank_controls, 15);
}

// A small compiled patch: the sine of the oscillator patch's node 1 into
// each of the four filter kinds, its storage planned and built, evaluated
// node after node as the voice runtime will: a block at a time, each node
// over the whole block in evaluation order, its inputs gathered from its
// cables. A binary64 graph runs the precise forms of the state-variable and
// ladder filters, the other two through the conversion path.
struct FilterPatch {
    // These are patch node ids, not positions: `node()` looks them up in the compiled program,
    // whose node order need not match them.
    static constexpr std::uint32_t oscillator = 1;
    static constexpr std::uint32_t filter = 10;
    static constexpr std::uint32_t state_variable = 11;
    static constexpr std::uint32_t ladder = 12;
    static constexpr std::uint32_t bank = 13;
    // This is the stride of the slot buffer as well as the longest block. A block of more frames
    // would run into the samples of the next slot.
    static constexpr std::size_t most_frames = 256;

    using Parameters = std::vector<std::pair<m::NodeParameter, double>>;
    // A test names just the parameters it cares about. Lists left empty author nothing, so those
    // nodes run with their defaults.
    struct Settings {
        bool binary64 = false;
        double frequency = 1000.0; // of the sine, through the voice
        double level = 1.0;        // of the sine
        Parameters filter{};
        Parameters state_variable{};
        Parameters ladder{};
        Parameters bank{};
    };

    explicit FilterPatch(const Settings& s) : wide(s.binary64) {
        namespace t = modular_test_support;
        m::ModularPatch patch = wide ? t::binary64_patch() : t::oscillator_patch();
        const auto authored = [this](const Parameters& parameters) {
            m::AuthoredParameters::Binary32Entries narrow;
            m::AuthoredParameters::Binary64Entries precise;
            // Both lists are filled and one is used, so that every node's parameters are stored in
            // the precision of the graph they belong to.
            for (const auto& [parameter, value] : parameters) {
                narrow.push_back({parameter, static_cast<float>(value)});
                precise.push_back({parameter, value});
            }
            return wide ? m::AuthoredParameters::binary64(precise)
                        : m::AuthoredParameters::binary32(narrow);
        };
        // This relies on the support patch having the oscillator as its first node. Its authored
        // parameters are replaced as a whole, and the next line clears those of the second node.
        patch.nodes[0].parameters = authored({{{m::ParameterId::Level}, s.level}});
        patch.nodes[1].parameters = authored({});
        const auto add = [&](std::uint32_t id, m::ModularNodeKind kind, const Parameters& values) {
            m::PatchNode node = t::node(id, kind);
            node.parameters = authored(values);
            // Only these two kinds get the binary64 setting. Without it they would also take the
            // conversion path in a wide graph, and the precise nodes would not be tested.
            if (wide && (kind.is(m::NodeKindTag::StateVariableFilter) ||
                         kind.is(m::NodeKindTag::LadderFilter))) {
                node.filter_numerics = m::NodeNumerics::Binary64;
            }
            patch.nodes.push_back(node);
            // Each filter has its own cable from the oscillator into input 0. The four work in
            // parallel on the same sine, and none hears another.
            patch.cables.push_back(t::cable(oscillator, 0, id, 0));
        };
        add(filter, {K::Filter{m::FilterMode::Lowpass}}, s.filter);
        add(state_variable, {K::StateVariableFilter{}}, s.state_variable);
        add(ladder, {K::LadderFilter{m::EdgeFilterMode::Lowpass}}, s.ladder);
        add(bank, {K::FilterBank{}}, s.bank);
        compiled = t::compile_or_fail(patch);
        // Storage is appended in the order of the program's nodes, so one index serves both
        // arrays. `block` and the storage test depend on that.
        for (const m::CompiledNode& node : compiled.program.nodes) {
            const auto row =
                m::NodeStorageRow::plan(node, compiled.program.binary64_smoothers, rate);
            EXPECT_TRUE(row.has_value()) << static_cast<int>(node.storage_kind);
            // A failed plan has been reported above without stopping, so an empty row stands in
            // for it here. If the build itself fails, `value()` throws and ends the test.
            storage.push_back(m::NodeStorage::build(node, 1, node.parameters,
                                                    row.value_or(m::NodeStorageRow{}), rate,
                                                    std::nullopt)
                                  .value());
        }
        // Every signal slot gets a full row of `most_frames` samples. All buffers are sized in the
        // constructor, so rendering does not have to grow them.
        slots.assign(compiled.program.slots.signal_slots * most_frames, 0.0);
        inputs.resize(compiled.program.slots.input_scratch);
        wide_inputs.resize(compiled.program.slots.input_scratch);
        // The sine's frequency reaches the oscillator through this voice, not through a parameter.
        // Changing the setting therefore leaves the patch as compiled.
        voice = {s.frequency, 60.0, 1.0, 1.0, {}};
    }

    [[nodiscard]] const m::CompiledNode& node(std::uint32_t id) const {
        for (const m::CompiledNode& n : compiled.program.nodes) {
            if (n.id == m::NodeId{id}) {
                return n;
            }
        }
        // An unknown id is recorded as a failure, and the first node is returned only because the
        // function must return a reference.
        ADD_FAILURE() << "no node " << id;
        return compiled.program.nodes.front();
    }

    [[nodiscard]] double& slot(std::uint32_t slot, std::size_t frame) {
        // The layout is slot after slot: frame 10 of slot 3 is at 3 × 256 + 10 = 778.
        return slots[slot * most_frames + frame];
    }

    // One block of `frames` frames; every output slot of the patch is
    // appended to `rendered`, slot by slot within each frame.
    void block(std::size_t frames) {
        // The evaluation order lists positions in the node array with sources before their
        // readers. As each node finishes its whole block before the next starts, a reader finds
        // all frames of its sources ready.
        for (const std::uint32_t index : compiled.program.evaluation_order) {
            const m::CompiledNode& n = compiled.program.nodes[index];
            m::NodeStorage& state = storage[index];
            std::array<float, 16> outputs{};
            std::array<double, 16> wide_outputs{};
            for (std::size_t f = 0; f < frames; ++f) {
                for (std::size_t port = 0; port < n.inputs.size(); ++port) {
                    const m::InputPlan& plan = n.inputs[port];
                    // This is the value of an input without a cable: the voice's frequency where
                    // the plan asks for it, otherwise 0.
                    double value = plan.default_source == m::DefaultSource::VoiceFrequency
                                       ? voice.frequency
                                       : 0.0;
                    if (plan.connected()) {
                        // A cable replaces the default rather than adding to it. Otherwise a
                        // connected frequency input would still carry the voice's frequency under
                        // the modulation.
                        value = 0.0;
                        for (const m::InputCable& cable : plan.cables) {
                            // Several cables into one input add up, each with its own gain and
                            // offset. The sum is made in binary64 and narrowed once below for the
                            // binary32 graph.
                            value += slot(cable.source, f) * cable.gain.widened() +
                                     cable.offset.widened();
                        }
                    }
                    inputs[port] = static_cast<float>(value);
                    wide_inputs[port] = value;
                }
                const std::span<const float> in = std::span(inputs).first(n.inputs.size());
                const std::span<const double> wide_in =
                    std::span(wide_inputs).first(n.inputs.size());
                if (wide) {
                    // The controls advance once per frame, before the node runs, so that the node
                    // sees this frame's values and is told whether they changed.
                    const bool changed =
                        state.controls.advance(n.modulation, std::span<const double>(wide_slots));
                    const auto result = m::NodeRuntime::evaluate_node(
                        state, wide_in, changed, voice, rate, false,
                        std::span(wide_outputs).first(n.outputs.count), scratch_in, scratch_out,
                        false);
                    EXPECT_TRUE(result.has_value());
                } else {
                    // The binary32 graph takes the native entry point, with the voice narrowed to
                    // match. Nothing passes through binary64 inside the node.
                    const bool changed =
                        state.controls.advance(n.modulation, std::span<const float>{});
                    const auto result = m::NodeRuntime::evaluate_native_node(
                        state, in, changed, m::narrowed(voice), rate, false,
                        std::span(outputs).first(n.outputs.count));
                    EXPECT_TRUE(result.has_value());
                    // Widening is exact, so the shared binary64 slot buffer holds the binary32
                    // results unchanged and both precisions can use the same reading code.
                    std::copy(outputs.begin(), outputs.end(), wide_outputs.begin());
                }
                for (std::uint32_t o = 0; o < n.outputs.count; ++o) {
                    slot(n.outputs.base + o, f) = wide_outputs[o];
                }
            }
        }
        // The slot buffer is ordered by slot and then frame, and its contents would interleave
        // differently for every block size. Writing frame by frame gives one order, which lets
        // renders with different sizes be compared directly.
        for (std::size_t f = 0; f < frames; ++f) {
            for (std::uint32_t s = 0; s < compiled.program.slots.signal_slots; ++s) {
                rendered.push_back(slot(s, f));
            }
        }
    }

    // `frames` frames in blocks of `size`.
    void render(std::size_t frames, std::size_t size) {
        // The reservation covers the whole render, so `push_back` does not reallocate part way. If
        // the caller has already reserved as much, this line allocates nothing.
        rendered.reserve(rendered.size() + frames * compiled.program.slots.signal_slots);
        for (std::size_t done = 0; done < frames; done += size) {
            // The last block is cut to what is left: 9600 frames in blocks of 256 are 37 full
            // blocks and one of 128.
            block(std::min(size, frames - done));
        }
    }

    // Output `port` of node `id` over the rendered frames.
    [[nodiscard]] std::vector<double> output(std::uint32_t id, std::uint32_t port) {
        const std::uint32_t s = node(id).outputs.base + port;
        const std::size_t width = compiled.program.slots.signal_slots;
        std::vector<double> values;
        // One frame takes `width` values in `rendered`, so stepping by that width from the port's
        // slot picks one sample per frame.
        for (std::size_t i = s; i < rendered.size(); i += width) {
            values.push_back(rendered[i]);
        }
        return values;
    }

    bool wide;
    m::CompiledPatch compiled;
    std::vector<m::NodeStorage> storage;
    std::vector<double> slots;
    std::vector<float> inputs;
    std::vector<double> wide_inputs;
    // The scratch spans belong to the patch so that a binary32 node in the wide graph can convert
    // its ports without allocating during a block.
    std::vector<float> scratch_in = std::vector<float>(32);
    std::vector<float> scratch_out = std::vector<float>(32);
    std::vector<double> wide_slots{};
    m::VoiceContext<double> voice{};
    std::vector<double> rendered;
};

// The amplitude of the component at `hz` of the last `frames` samples
// (whole periods), by correlation with a sine and a cosine.
[[nodiscard]] double amplitude_at(const std::vector<double>& signal, double hz,
                                  std::size_t frames) {
    double s = 0.0;
    double c = 0.0;
    // The signal must hold at least `frames` samples, or this unsigned subtraction wraps around.
    const std::size_t start = signal.size() - frames;
    for (std::size_t n = start; n < signal.size(); ++n) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate;
        s += signal[n] * std::sin(phase);
        c += signal[n] * std::cos(phase);
    }
    // For A sin(ωn + φ) over whole periods the two sums are A × frames / 2 times cos φ and sin φ.
    // The hypotenuse removes the phase, so a filter's delay does not alter the reading.
    return 2.0 * std::hypot(s, c) / static_cast<double>(frames);
}

// The gains in dB of outputs `ports` of node `id` against the sine, at its
// frequency, after 0.1 s to settle, over the next 0.1 s.
[[nodiscard]] std::vector<double> gains_db(const FilterPatch::Settings& settings, std::uint32_t id,
                                           const std::vector<std::uint32_t>& ports) {
    FilterPatch patch(settings);
    // 9600 frames are 0.2 s, of which the last 4800 are measured. At 100 Hz these are 10 whole
    // periods and at 4000 Hz 400, as the correlation requires.
    constexpr std::size_t frames = 9600;
    patch.render(frames, 256);
    // The input is measured from the oscillator's rendered output in the same run, so the sine's
    // level cancels out of the gain.
    const double in =
        amplitude_at(patch.output(FilterPatch::oscillator, 0), settings.frequency, frames / 2);
    std::vector<double> gains;
    for (const std::uint32_t port : ports) {
        const double out = amplitude_at(patch.output(id, port), settings.frequency, frames / 2);
        gains.push_back(20.0 * std::log10(out / in));
        // Kept in the test report: node, port, frequency and precision.
        ::testing::Test::RecordProperty("gain_db_node" + std::to_string(id) + "_port" +
                                            std::to_string(port) + "_at" +
                                            std::to_string(static_cast<int>(settings.frequency)) +
                                            (settings.binary64 ? "_binary64" : "_binary32"),
                                        std::to_string(gains.back()));
    }
    return gains;
}

[[nodiscard]] m::NodeParameter p(m::ParameterId id) {
    return m::NodeParameter{id};
}

TEST(FilterNodesThroughAPatch, TheResonantLowpassIsDownSixDecibelsAtItsCutoff) {
    for (const bool binary64 : {false, true}) {
        SCOPED_TRACE(binary64);
        FilterPatch::Settings s{.binary64 = binary64};
        s.filter = {{p(m::ParameterId::Cutoff), 1000.0}, {p(m::ParameterId::Resonance), 0.0}};
        // A resonance of 0 gives a damping k of 2, and a two-pole lowpass has a gain of 1 / k at
        // its cutoff: one half, or −6.02 dB.
        EXPECT_NEAR(gains_db(s, FilterPatch::filter, {0})[0], -6.02, 0.05);
        s.frequency = 100.0;
        // A decade below the cutoff the gain is about 1 / (1 + 0.1²) = 0.990, or −0.09 dB. That is
        // why the tolerance is wider here than at the cutoff.
        EXPECT_NEAR(gains_db(s, FilterPatch::filter, {0})[0], 0.0, 0.1);
    }
}

TEST(FilterNodesThroughAPatch, TheStateVariableFilterAtItsDefaultQIsDownThreeDecibels) {
    // The binary64 graph runs the precise form.
    for (const bool binary64 : {false, true}) {
        SCOPED_TRACE(binary64);
        FilterPatch::Settings s{.binary64 = binary64};
        // Only the cutoff is authored, so the Q comes from the catalog. At the cutoff both low and
        // high have a gain of Q, and 0.7071 is −3.01 dB.
        s.state_variable = {{p(m::ParameterId::Cutoff), 1000.0}};
        // Ports 1 and 3 are the lowpass and highpass outputs. Port 0 is the mix, which by default
        // holds the lowpass alone and so must read the same.
        const std::vector<double> gains = gains_db(s, FilterPatch::state_variable, {1, 3, 0});
        EXPECT_NEAR(gains[0], -3.01, 0.05) << "lowpass";
        EXPECT_NEAR(gains[1], -3.01, 0.05) << "highpass";
        EXPECT_NEAR(gains[2], -3.01, 0.05) << "the default mix";
    }
}

TEST(FilterNodesThroughAPatch, EachLadderTapFallsSixDecibelsPerOctavePerOrder) {
    for (const bool binary64 : {false, true}) {
        SCOPED_TRACE(binary64);
        // The ladder saturates, so a full-level sine would be compressed and the slopes would
        // depend on level. At 0.01 it works close to its linear range.
        FilterPatch::Settings s{.binary64 = binary64, .level = 0.01};
        // The two test tones lie three and four octaves above this cutoff, where each tap has
        // nearly settled into its final slope. Resonance is 0 so that no peak bends the curve.
        s.ladder = {{p(m::ParameterId::Cutoff), 250.0}, {p(m::ParameterId::Resonance), 0.0}};
        s.frequency = 2000.0;
        const std::vector<double> at_2k = gains_db(s, FilterPatch::ladder, {1, 2, 3, 4});
        s.frequency = 4000.0;
        const std::vector<double> at_4k = gains_db(s, FilterPatch::ladder, {1, 2, 3, 4});
        for (std::size_t order = 1; order <= 4; ++order) {
            SCOPED_TRACE(order);
            // The tones are one octave apart, so the difference is the slope itself: about 6 dB
            // for tap 1 and 24 dB for tap 4. The 1 dB allowance covers the part of the slope not
            // yet settled and the bending of the digital response at 4 kHz.
            EXPECT_NEAR(at_2k[order - 1] - at_4k[order - 1], 6.02 * static_cast<double>(order),
                        1.0);
        }
    }
}

TEST(FilterNodesThroughAPatch, TheSamplesAreTheSameInEveryBlockSizeAndNothingAllocates) {
    for (const bool binary64 : {false, true}) {
        SCOPED_TRACE(binary64);
        FilterPatch::Settings s{.binary64 = binary64, .frequency = 440.0};
        s.filter = {{p(m::ParameterId::Resonance), 0.9}};
        s.state_variable = {{p(m::ParameterId::Quality), 6.0},
                            {p(m::ParameterId::HighpassGain), 0.5}};
        s.ladder = {{p(m::ParameterId::Resonance), 1.0}, {p(m::ParameterId::Slope), 15.0}};
        s.bank = {{p(m::ParameterId::Mix), 0.5}};
        std::vector<double> reference;
        for (const std::size_t size : {std::size_t{1}, std::size_t{64}, std::size_t{256}}) {
            SCOPED_TRACE(size);
            FilterPatch patch(s);
            constexpr std::size_t frames = 4096;
            // Reserving outside the counted call matters: the growth of `rendered` belongs to the
            // test and would otherwise be counted as an allocation of the nodes.
            patch.rendered.reserve(frames * patch.compiled.program.slots.signal_slots);
            const std::uint64_t allocations =
                base_core::testing::allocations_in([&] { patch.render(frames, size); });
            EXPECT_EQ(allocations, 0U);
            if (reference.empty()) {
                // The first size, one frame at a time, becomes the reference for the other two.
                reference = patch.rendered;
                // Every filter output moved.
                for (const std::uint32_t id : {FilterPatch::filter, FilterPatch::state_variable,
                                               FilterPatch::ladder, FilterPatch::bank}) {
                    const std::vector<double> out = patch.output(id, 0);
                    // Silence would be equal at every block size, so each filter's first output
                    // must have risen above 0.01.
                    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.01) << id;
                }
            } else {
                // The vectors hold every signal slot of every frame and are compared exactly.
                // State carried wrongly across a block edge would show in any node, not only at
                // the filters.
                EXPECT_EQ(patch.rendered, reference);
            }
        }
    }
}

TEST(FilterNodesThroughAPatch, TheStorageHoldsEachKindsState) {
    for (const bool binary64 : {false, true}) {
        SCOPED_TRACE(binary64);
        FilterPatch patch(FilterPatch::Settings{.binary64 = binary64});
        const auto kind_of = [&](std::uint32_t id) {
            for (std::size_t i = 0; i < patch.compiled.program.nodes.size(); ++i) {
                if (patch.compiled.program.nodes[i].id == m::NodeId{id}) {
                    return patch.storage[i].state.kind();
                }
            }
            // `Utility` is not among the kinds expected below, so an id that is not found fails
            // its comparison.
            return m::StorageKind::Utility;
        };
        using S = m::StorageKind;
        EXPECT_EQ(kind_of(FilterPatch::filter), S::Filter);
        EXPECT_EQ(kind_of(FilterPatch::state_variable),
                  binary64 ? S::PreciseStateVariableFilter : S::StateVariableFilter);
        EXPECT_EQ(kind_of(FilterPatch::ladder),
                  binary64 ? S::PreciseLadderFilter : S::LadderFilter);
        EXPECT_EQ(kind_of(FilterPatch::bank), S::FilterBank);
        // The plan costs the boxed states at their records, one allocation
        // each, and the inline ones at nothing.
        for (const m::CompiledNode& node : patch.compiled.program.nodes) {
            // The cost is asked for from the compiled node alone, without its built state, and has
            // to agree with the record that will be allocated.
            const auto cost = m::state_cost(node.storage_kind, node.laws.phase_source, node.tag());
            ASSERT_TRUE(cost.has_value());
            const auto boxed = [](std::size_t bytes) {
                return m::StorageSize{bytes, 1};
            };
            switch (node.storage_kind) {
            case S::StateVariableFilter:
                EXPECT_EQ(*cost, boxed(sizeof(m::StateVariableFilterNode)));
                break;
            case S::PreciseStateVariableFilter:
                EXPECT_EQ(*cost, boxed(sizeof(m::PreciseStateVariableFilterNode)));
                break;
            case S::FilterBank:
                EXPECT_EQ(*cost, boxed(sizeof(m::BankAdapter)));
                break;
            default:
                // Nodes of the other kinds, both ladders and the resonant filter among them, keep
                // their state inside the storage and so add no bytes and no allocation.
                EXPECT_EQ(*cost, m::StorageSize{});
                break;
            }
        }
    }
}

TEST(FilterNodesDeathTest, APreciseFilterWithoutBinary64ControlsIsRefused) {
    const auto run = [](m::NodeStateVariant state) {
        m::NodeStorage storage{{}, m::NodeState{std::move(state)}, m::RenderMode::Ordinary};
        // Eight smoother records go with the eight controls set on the next line. The ladder's
        // defaults serve the state-variable filter as well, since both kinds have eight controls.
        storage.controls.smoothers.records = std::vector<m::Binary32Smoother>(8);
        // Only the binary32 controls are filled. A precise state with no binary64 controls then
        // cannot take the wide path, and must abort rather than be run as a binary32 node.
        storage.controls.binary32 = ladder_defaults();
        std::vector<float> scratch(16);
        std::vector<float> scratch_out(16);
        std::array<double, 8> out{};
        (void)m::NodeRuntime::evaluate_node(storage, std::array<double, 4>{}, false,
                                            m::VoiceContext<double>{}, rate, false, out, scratch,
                                            scratch_out, false);
    };
    EXPECT_DEATH(run(m::PreciseLadderFilterNode(rate, m::EdgeFilterMode::Lowpass)),
                 "native wide filter cannot enter binary32 dispatcher");
    // This state is held through a `unique_ptr` and the ladder's above by value, so the refusal is
    // checked for both ways a variant can hold a filter.
    EXPECT_DEATH(run(std::make_unique<m::PreciseStateVariableFilterNode>(rate)),
                 "native wide filter cannot enter binary32 dispatcher");
}

TEST(FilterNodesDeathTest, AnAdapterGivenTooFewPortsIsAProgramFault) {
    const auto ladder = [] {
        m::LadderFilterNode node(rate, m::EdgeFilterMode::Lowpass);
        // The ladder has eight outputs and gets four here, while its controls and inputs are
        // complete. Each lambda breaks one span only, so the message belongs to that fault.
        std::array<float, 4> too_few{};
        node.process(ladder_defaults(), std::array<float, 4>{}, 60.0f, too_few);
    };
    const auto bank = [] {
        m::BankAdapter node(rate);
        std::array<float, 15> out{};
        // Four inputs are passed instead of 18, with the controls and all fifteen outputs in
        // order.
        node.process(bank_defaults(), std::array<float, 4>{}, 60.0f, out);
    };
    const auto filter = [] {
        m::SvfNode node(rate, m::FilterMode::Lowpass);
        (void)node.process(std::array<float, 2>{}, std::array<float, 3>{}, 60.0f);
    };
    EXPECT_DEATH(ladder(), "a ladder filter node has its controls and ports");
    EXPECT_DEATH(bank(), "a filter bank node has its ports");
    EXPECT_DEATH(filter(), "a filter node has its controls and inputs");
}

// The catalog's defaults with one value dropped or one more appended.
[[nodiscard]] std::vector<float> resized(std::vector<float> controls, std::ptrdiff_t change) {
    // Only the sign of `change` counts: any negative value drops one control, and zero or more
    // appends one.
    if (change < 0) {
        controls.pop_back();
    } else {
        controls.push_back(0.0f);
    }
    return controls;
}

TEST(FilterNodesDeathTest, ControlsOtherThanTheCatalogsCountAreAProgramFault) {
    // In this style GoogleTest runs the test binary again for each death check instead of only
    // forking, so the child starts without threads or locks inherited from the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto state_variable = [](const std::vector<float>& controls) {
        m::StateVariableFilterNode node(rate);
        // The port arrays are sized from the node's own constants, so the control count is the
        // only thing that can be wrong in the cases below.
        std::array<float, m::StateVariableFilterNode::output_count> out{};
        node.process(controls, std::array<float, m::StateVariableFilterNode::input_count>{}, out,
                     60.0f);
    };
    const auto bank = [](const std::vector<float>& controls) {
        m::BankAdapter node(rate);
        std::array<float, m::BankAdapter::output_count> out{};
        node.process(controls, std::array<float, m::BankAdapter::input_count>{}, 60.0f, out);
    };
    struct Case {
        const char* name;
        std::function<void(const std::vector<float>&)> run;
        std::vector<float> catalog;
        std::ptrdiff_t change;
    };
    const std::vector<Case> cases{
        {"state variable filter, one too few", state_variable, svf_defaults(), -1},
        {"state variable filter, one too many", state_variable, svf_defaults(), +1},
        {"filter bank, one too few", bank, bank_defaults(), -1},
        {"filter bank, one too many", bank, bank_defaults(), +1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The catalog's own count runs.
        c.run(c.catalog);
        const std::vector<float> controls = resized(c.catalog, c.change);
        // One value too many is refused as well as one too few. Controls are read by position, so
        // a longer record would mean that the compiled node and the catalog disagree on the
        // layout.
        EXPECT_DEATH(c.run(controls), "compiled node control storage matches its catalog");
    }
}

} // namespace modular_filter_nodes_test
} // namespace
