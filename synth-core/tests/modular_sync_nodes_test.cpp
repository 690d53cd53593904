// The multi-wave and sync oscillator nodes on their own: edges, restarts,
// modes, phase modulation and level, frame by frame.
#include <synth_core/synth/modular/nodes/adapters/multi_wave.hpp>
#include <synth_core/synth/modular/nodes/adapters/sync.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {
namespace modular_sync_nodes_test {

namespace m = synth_core::modular;
using synth_core::OscillatorShape;
using synth_core::sync::SyncFilter;

// The event counts the tests expect are frequency times duration at this rate: 1000 Hz takes 48
// samples a cycle, and 4800 samples last 0.1 s.
constexpr float rate = 48000.0f;

// The catalog defaults of the multi-wave node (sync mode free).
using Controls = std::array<float, 15>;
// Rows the tests rely on: 0 is the ratio of the audible wave, 3 the level, 5 and 10 the start
// phases of the wave and of the clock, 11 the sync mode (0 free, 1 hard, 2 reverse, 3 soft), 14
// the phase modulation index in radians.
constexpr Controls multi_wave_defaults{1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f,
                                       0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
// The sync oscillator's: following ratio 2.5, mode hard.
constexpr Controls sync_defaults{1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 2.5f,
                                 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};

using Inputs = std::array<float, 12>;

// Input 0 is the frequency. The rest stay 0, so a test sets only what it needs of trigger (8),
// trigger time (9), phase modulation (10) and restart edge (11).
[[nodiscard]] Inputs at_frequency(float hz) {
    Inputs inputs{};
    inputs[0] = hz;
    return inputs;
}

// `frames` samples of a multi-wave node, `inputs_at(n)` giving the inputs.
template <typename InputsAt>
[[nodiscard]] std::vector<std::array<float, 11>> run(m::MultiWaveNode& node, const Controls& c,
                                                     std::size_t frames, InputsAt inputs_at) {
    // The frames exist up front because process writes into them. The node keeps its state, so a
    // second run on the same node carries on where the first stopped.
    std::vector<std::array<float, 11>> out(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const Inputs inputs = inputs_at(n);
        node.process(inputs, c, out[n]);
    }
    return out;
}

// Works on a copy, so the defaults stay untouched and calls can be nested to change several rows.
[[nodiscard]] Controls with(Controls c, std::size_t row, float value) {
    c[row] = value;
    return c;
}

// Without a connected trigger the node's own clock drives the sync, so the clock's wrap flag and
// time (outputs 6 and 7) must equal the sync flag and time (8 and 9).
TEST(MultiWaveNode, UnconnectedHardSyncRestartsAtEveryClockWrap) {
    const Controls c = with(with(multi_wave_defaults, 11, 1.0f), 0, 2.3f);
    for (const SyncFilter filter : {SyncFilter::Triangle, SyncFilter::Cubic}) {
        m::MultiWaveNode node(filter, false, c, rate);
        const auto out = run(node, c, 4800, [](std::size_t) { return at_frequency(1000.0f); });
        int wraps = 0;
        for (std::size_t n = 0; n < out.size(); ++n) {
            EXPECT_EQ(out[n][6], out[n][8]) << n;
            EXPECT_EQ(out[n][7], out[n][9]) << n;
            wraps += out[n][6] == 1.0f ? 1 : 0;
        }
        EXPECT_EQ(wraps, 100); // 1000 Hz for 0.1 s
    }
}

TEST(MultiWaveNode, AConnectedTriggerThatStaysLowNeverSyncsWhileTheClockWraps) {
    const Controls c = with(multi_wave_defaults, 11, 1.0f);
    // The `true` marks the trigger input as connected, and that alone takes the clock's wraps out
    // of the sync path, even though the input stays at 0.
    m::MultiWaveNode node(SyncFilter::Cubic, true, c, rate);
    const auto out = run(node, c, 4800, [](std::size_t) { return at_frequency(1000.0f); });
    int wraps = 0;
    for (const auto& frame : out) {
        EXPECT_EQ(frame[8], 0.0f);
        wraps += frame[6] == 1.0f ? 1 : 0;
    }
    EXPECT_EQ(wraps, 100);
}

TEST(MultiWaveNode, ExternalEdgesSyncOnceAtTheirTimeWithinTheSample) {
    struct Case {
        std::string name;
        float time;
        bool synced;
    };
    const Case cases[] = {
        {"a held trigger syncs on its first sample", 0.25f, true},
        {"a time of 1.5 is ignored", 1.5f, false},
        {"a time that is not finite is ignored", NAN, false},
    };
    const Controls c = with(with(multi_wave_defaults, 11, 1.0f), 12, 0.5f);
    for (const Case& k : cases) {
        m::MultiWaveNode node(SyncFilter::Triangle, true, c, rate);
        // At 300 Hz a cycle is 160 samples, so the clock itself wraps within these 200 samples;
        // output 8 must stay 0 there too.
        const auto out = run(node, c, 200, [&k](std::size_t n) {
            Inputs inputs = at_frequency(300.0f);
            // Only the rise at sample 50 counts: samples 51 to 199 hold the trigger high and
            // expect no further sync.
            inputs[8] = n >= 50 ? 1.0f : 0.0f;
            inputs[9] = k.time;
            return inputs;
        });
        for (std::size_t n = 0; n < out.size(); ++n) {
            // A refused time drops the edge altogether: neither flag nor time appears, and the
            // held trigger does not retry later.
            const bool expected = k.synced && n == 50;
            EXPECT_EQ(out[n][8], expected ? 1.0f : 0.0f) << k.name << " sample " << n;
            EXPECT_EQ(out[n][9], expected ? 0.25f : 0.0f) << k.name << " sample " << n;
        }
    }
}

TEST(MultiWaveNode, ARestartEdgeWinsOverASyncEdgeAndRunsTheSampleFree) {
    // At 480 Hz both phases move 0.01 a sample. By sample 60 the wave would stand at 0.25 + 0.6 =
    // 0.85 and the clock at 0.5 + 0.6 = 1.1, wrapped to 0.1, so finding 0.25 and 0.5 there shows
    // the restart.
    const Controls c = with(with(with(multi_wave_defaults, 11, 1.0f), 5, 0.25f), 10, 0.5f);
    m::MultiWaveNode node(SyncFilter::Cubic, true, c, rate);
    const auto out = run(node, c, 100, [](std::size_t n) {
        Inputs inputs = at_frequency(480.0f);
        inputs[8] = n == 60 ? 1.0f : 0.0f;
        inputs[11] = n == 60 ? 1.0f : 0.0f;
        inputs[9] = 0.5f;
        return inputs;
    });
    EXPECT_EQ(out[60][8], 0.0f);
    // Both phases start the sample at their note start phases.
    EXPECT_EQ(out[60][4], 0.5f);
    EXPECT_EQ(out[60][5], 0.25f);
    EXPECT_NE(out[59][5], 0.25f);
    // The fresh filter state: the same samples as a node constructed now.
    m::MultiWaveNode fresh(SyncFilter::Cubic, true, c, rate);
    // Sample 0 of the new node lines up with sample 60, and 40 samples reach exactly the end of
    // `out`. The trigger is low again from sample 61, so neither run syncs here.
    const auto again = run(fresh, c, 40, [](std::size_t) { return at_frequency(480.0f); });
    for (std::size_t n = 0; n < 40; ++n) {
        for (std::size_t o = 0; o < 4; ++o) {
            EXPECT_EQ(out[60 + n][o], again[n][o]) << n << " output " << o;
        }
    }
}

TEST(MultiWaveNode, ANoteRestartRunsOneSampleFreeFromTheStartPhases) {
    const Controls c = with(with(multi_wave_defaults, 11, 1.0f), 10, 0.9f);
    m::MultiWaveNode node(SyncFilter::Triangle, false, c, rate);
    (void)run(node, c, 37, [](std::size_t) { return at_frequency(2400.0f); });
    // After 37 samples at 0.05 the clock has gone from 0.9 to 2.75, that is 0.75, so the restart
    // really has to move it.
    node.note_restart(c);
    // The clock from 0.9 at 0.05 a sample wraps in the second sample … and
    // from 0.9 at 0.2 a sample in the first, which runs free.
    const auto out = run(node, c, 2, [](std::size_t) { return at_frequency(9600.0f); });
    // Running free suppresses the sync, not the clock: the wrap is still reported in output 6
    // while output 8 stays 0.
    EXPECT_EQ(out[0][6], 1.0f);
    EXPECT_EQ(out[0][8], 0.0f);
    // 0.9 has no exact binary form, so it is compared within a few units in the last place.
    EXPECT_FLOAT_EQ(out[0][4], 0.9f);
    EXPECT_EQ(out[0][5], 0.0f);
}

TEST(MultiWaveNode, ModeIsTheTruncatedControlLimitedToThree) {
    struct Case {
        std::string name;
        float mode;
        float same_as;
    };
    const Case cases[] = {
        {"2.9 acts as reverse", 2.9f, 2.0f},
        {"7 acts as soft", 7.0f, 3.0f},
        {"-1 acts as free", -1.0f, 0.0f},
        {"NaN acts as free", NAN, 0.0f},
    };
    for (const Case& k : cases) {
        // With equal ratios and start phases a hard sync would land where the wave wraps anyway;
        // 1.7 keeps the modes distinguishable. 1000 samples at 700 Hz hold 14 clock wraps.
        const Controls base = with(multi_wave_defaults, 0, 1.7f);
        const Controls c = with(base, 11, k.mode);
        const Controls reference = with(base, 11, k.same_as);
        m::MultiWaveNode node(SyncFilter::Cubic, false, c, rate);
        m::MultiWaveNode other(SyncFilter::Cubic, false, reference, rate);
        const auto inputs = [](std::size_t) {
            return at_frequency(700.0f);
        };
        // NaN never equals itself, so this exact comparison also fails if a NaN mode leaks into
        // the outputs.
        EXPECT_EQ(run(node, c, 1000, inputs), run(other, reference, 1000, inputs)) << k.name;
    }
}

TEST(MultiWaveNode, PhaseModulationOffsetsTheReadPhase) {
    const Controls c = with(multi_wave_defaults, 14, static_cast<float>(2.0 * std::numbers::pi));
    m::MultiWaveNode node(SyncFilter::Cubic, false, c, rate);
    const auto out = run(node, c, 300, [](std::size_t) {
        Inputs inputs = at_frequency(440.0f);
        inputs[10] = 0.25f;
        return inputs;
    });
    // The naive value is that of the last sample, n = 299, hence one step is taken off: 299 * 440
    // / 48000 + 0.25 = 2.9908 cycles.
    EXPECT_NEAR(
        node.naive()[0],
        std::sin(2.0 * std::numbers::pi * (300.0 / 48000.0 * 440.0 - 440.0 / 48000.0 + 0.25)),
        1e-6);
    // A quarter cycle ahead: the node started a quarter cycle on.
    const Controls shifted = with(multi_wave_defaults, 5, 0.25f);
    m::MultiWaveNode reference(SyncFilter::Cubic, false, shifted, rate);
    const auto expected =
        run(reference, shifted, 300, [](std::size_t) { return at_frequency(440.0f); });
    for (std::size_t n = 0; n < out.size(); ++n) {
        // Only the waves are compared, and with a tolerance: one node adds the quarter cycle at
        // each read, the other starts from it.
        for (std::size_t o = 0; o < 4; ++o) {
            EXPECT_NEAR(out[n][o], expected[n][o], 2e-6) << n << " output " << o;
        }
    }
    // Index 0 ignores the signal entirely.
    m::MultiWaveNode still(SyncFilter::Cubic, false, multi_wave_defaults, rate);
    m::MultiWaveNode plain(SyncFilter::Cubic, false, multi_wave_defaults, rate);
    EXPECT_EQ(
        run(still, multi_wave_defaults, 300,
            [](std::size_t) {
                Inputs inputs = at_frequency(440.0f);
                inputs[10] = 5.0f;
                return inputs;
            }),
        run(plain, multi_wave_defaults, 300, [](std::size_t) { return at_frequency(440.0f); }));
}

TEST(MultiWaveNode, LevelZeroSilencesOnlyTheWaves) {
    const Controls loud = with(with(multi_wave_defaults, 11, 1.0f), 0, 1.3f);
    const Controls silent = with(loud, 3, 0.0f);
    m::MultiWaveNode a(SyncFilter::Triangle, false, loud, rate);
    m::MultiWaveNode b(SyncFilter::Triangle, false, silent, rate);
    const auto inputs = [](std::size_t) {
        return at_frequency(500.0f);
    };
    const auto heard = run(a, loud, 500, inputs);
    const auto quiet = run(b, silent, 500, inputs);
    bool any_sound = false;
    for (std::size_t n = 0; n < heard.size(); ++n) {
        for (std::size_t o = 0; o < 4; ++o) {
            EXPECT_EQ(quiet[n][o], 0.0f);
            any_sound = any_sound || heard[n][o] != 0.0f;
        }
        // The level scales sound only, so the remaining outputs, phases and events among them,
        // must match exactly.
        for (std::size_t o = 4; o < 11; ++o) {
            EXPECT_EQ(quiet[n][o], heard[n][o]) << n << " output " << o;
        }
    }
    // Guards the zero checks: a node that is silent at any level would otherwise pass.
    EXPECT_TRUE(any_sound);
}

TEST(MultiWaveNode, ACopiedTwinRendersTheSameFromThere) {
    const Controls c = with(with(multi_wave_defaults, 11, 3.0f), 13, 0.4f);
    m::MultiWaveNode node(SyncFilter::Cubic, false, c, rate);
    const auto inputs = [](std::size_t) {
        return at_frequency(321.0f);
    };
    (void)run(node, c, 333, inputs);
    // The twin is built with other controls, so matching output has to come from the copied state.
    // 333 samples at 321 Hz are about 2.23 cycles, which puts the copy in mid-cycle.
    m::MultiWaveNode twin(SyncFilter::Cubic, false, multi_wave_defaults, rate);
    twin.copy_from(node);
    EXPECT_EQ(run(twin, c, 200, inputs), run(node, c, 200, inputs));
    m::MultiWaveNode other(SyncFilter::Triangle, false, c, rate);
    // Both nodes must have the same filter law. The failing copy runs in a child process, so this
    // one goes on.
    EXPECT_DEATH(other.copy_from(node),
                 "internal error: entered unreachable code: checkpoint construction law");
}

// Output numbers differ from the multi-wave overload: here 0 is the wave, 1 the naive wave, 6 the
// sync flag and 8 the direction.
template <typename InputsAt>
[[nodiscard]] std::vector<std::array<float, 9>> run(m::SyncOscillatorNode& node, const Controls& c,
                                                    std::size_t frames, InputsAt inputs_at) {
    std::vector<std::array<float, 9>> out(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const Inputs inputs = inputs_at(n);
        node.process(inputs, c, out[n]);
    }
    return out;
}

TEST(SyncOscillatorNode, EqualRatiosWithTargetZeroPlayTheFreeRunningWave) {
    // At ratio 1 the follower wraps together with the clock, so a hard restart puts it where it
    // would be anyway.
    const Controls c = with(sync_defaults, 7, 1.0f);
    const Controls free = with(c, 11, 0.0f);
    for (const OscillatorShape shape : {OscillatorShape::Sine, OscillatorShape::Saw,
                                        OscillatorShape::Pulse, OscillatorShape::Triangle}) {
        for (const SyncFilter filter : {SyncFilter::Triangle, SyncFilter::Cubic}) {
            m::SyncOscillatorNode synced(shape, filter, false, c, rate);
            m::SyncOscillatorNode running(shape, filter, false, free, rate);
            const auto inputs = [](std::size_t) {
                return at_frequency(220.0f);
            };
            const auto a = run(synced, c, 2400, inputs);
            const auto b = run(running, free, 2400, inputs);
            int syncs = 0;
            for (std::size_t n = 0; n < a.size(); ++n) {
                EXPECT_NEAR(a[n][0], b[n][0], 1e-6) << static_cast<int>(shape) << " " << n;
                syncs += a[n][6] == 1.0f ? 1 : 0;
            }
            // 220 Hz for 0.05 s gives 11 syncs, which proves that the matching waves above were
            // really being synced.
            EXPECT_EQ(syncs, 11);
        }
    }
}

TEST(SyncOscillatorNode, TheNaiveOutputIsNotScaledByTheLevel) {
    const Controls silent = with(sync_defaults, 3, 0.0f);
    m::SyncOscillatorNode node(OscillatorShape::Saw, SyncFilter::Cubic, false, silent, rate);
    const auto out = run(node, silent, 400, [](std::size_t) { return at_frequency(220.0f); });
    bool naive_moves = false;
    for (const auto& frame : out) {
        EXPECT_EQ(frame[0], 0.0f);
        naive_moves = naive_moves || frame[1] != out[0][1];
    }
    EXPECT_TRUE(naive_moves);
}

TEST(SyncOscillatorNode, ReverseSyncAlternatesTheDirection) {
    const Controls c = with(sync_defaults, 11, 2.0f);
    m::SyncOscillatorNode node(OscillatorShape::Triangle, SyncFilter::Triangle, false, c, rate);
    const auto out = run(node, c, 4800, [](std::size_t) { return at_frequency(220.0f); });
    float direction = 1.0f;
    int syncs = 0;
    // The clock moves about 0.0046 a sample from 0, so the first sync comes after some 218
    // samples. The flip shows in the same frame as the sync flag, hence the sign turns before the
    // comparison.
    for (std::size_t n = 1; n < out.size(); ++n) {
        if (out[n][6] == 1.0f) {
            direction = -direction;
            ++syncs;
        }
        EXPECT_EQ(out[n][8], direction) << n;
    }
    EXPECT_EQ(syncs, 22);
    EXPECT_EQ(node.shape(), OscillatorShape::Triangle);
}

} // namespace modular_sync_nodes_test
} // namespace
