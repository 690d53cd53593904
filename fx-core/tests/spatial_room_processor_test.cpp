// The room and the acoustic room: their predelay and size motion, the
// coefficient refresh, what the balance, the damping and the mix let
// through, the decay they were set for, and tails that end.
#include <fx_core/crossover/butterworth_lowpass12.hpp>
#include <fx_core/spatial/room/room_processor.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace spatial_room_processor_test {
namespace {

using fx_core::RoomLayout;
using fx_core::RoomLines;
using fx_core::RoomProcessor;

// The room_reverb values, at their defaults.
struct RoomSettings {
    double mix = 0.25;
    double predelay_ms = 16.0;
    double decay_s = 2.1;
    double size = 1.0;
    double diffusion = 0.78;
    double balance = 0.76;
    double high_ratio = 0.48;
    double crossover_hz = 3900.0;
    double low_cut_hz = 80.0;
    double high_cut_hz = 10500.0;
    double width = 1.0;
    double rate_hz = 0.62;
    double depth_ms = 0.15;

    [[nodiscard]] std::array<double, 13> values() const {
        return {mix,          predelay_ms, decay_s,     size,  diffusion, balance, high_ratio,
                crossover_hz, low_cut_hz,  high_cut_hz, width, rate_hz,   depth_ms};
    }
};

// The acoustic_room values, at their defaults.
struct AcousticSettings {
    double mix = 0.25;
    double decay_s = 1.5;
    double predelay_ms = 18.0;
    double size = 0.92;
    double early_width = 0.72;
    double balance = 0.68;
    double diffusion = 0.75;
    double tail_width = 1.18;
    double rate_hz = 0.46;
    double depth_ms = 0.2;
    double bass_ratio = 0.82;
    double bass_hz = 225.0;
    double treble_ratio = 0.55;
    double treble_hz = 4100.0;
    double low_cut_hz = 95.0;
    double high_cut_hz = 9800.0;
    double duck_db = 4.0;
    double duck_release_ms = 230.0;

    [[nodiscard]] std::array<double, 18> values() const {
        return {mix,          decay_s,    predelay_ms, size,        early_width, balance,
                diffusion,    tail_width, rate_hz,     depth_ms,    bass_ratio,  bass_hz,
                treble_ratio, treble_hz,  low_cut_hz,  high_cut_hz, duck_db,     duck_release_ms};
    }
};

RoomLines lines_at(float rate) {
    const auto layout = RoomLayout::plan(rate);
    EXPECT_TRUE(layout.has_value());
    return RoomLines::of(*layout);
}

RoomProcessor room_at(float rate, const RoomSettings& settings) {
    const auto values = settings.values();
    return RoomProcessor::new_room(lines_at(rate), rate, values);
}

RoomProcessor acoustic_at(float rate, const AcousticSettings& settings) {
    const auto values = settings.values();
    return RoomProcessor::new_acoustic(lines_at(rate), rate, values);
}

struct Output {
    std::vector<float> left;
    std::vector<float> right;
};

// `frames` frames of an impulse of 1 on the left (and on the right when
// `both`) at frame 0, then silence.
Output impulse(RoomProcessor& room, std::size_t frames, bool both = false) {
    Output out;
    for (std::size_t n = 0; n < frames; ++n) {
        const float x = n == 0 ? 1.0F : 0.0F;
        const auto [l, r] = room.process(x, both ? x : 0.0F);
        out.left.push_back(l);
        out.right.push_back(r);
    }
    return out;
}

std::size_t first_nonzero(const std::vector<float>& signal) {
    for (std::size_t n = 0; n < signal.size(); ++n) {
        if (signal[n] != 0.0F) {
            return n;
        }
    }
    return signal.size();
}

// The time in seconds at which the backward-integrated energy of `out`
// (both channels) first falls `db` below its total.
double decay_time(const Output& out, double db, double rate) {
    std::vector<double> remaining(out.left.size() + 1, 0.0);
    for (std::size_t n = out.left.size(); n-- > 0;) {
        const double l = out.left[n];
        const double r = out.right[n];
        remaining[n] = remaining[n + 1] + l * l + r * r;
    }
    for (std::size_t n = 0; n < out.left.size(); ++n) {
        if (10.0 * std::log10(remaining[n] / remaining[0]) <= -db) {
            return static_cast<double>(n) / rate;
        }
    }
    return -1.0;
}

// `out` through a 1 kHz low-pass: the band the network's linear reads do
// not darken, where the decay is the set one alone.
Output low_band(const Output& out, float rate) {
    fx_core::ButterworthLowpass12 left(rate, 1000.0);
    fx_core::ButterworthLowpass12 right(rate, 1000.0);
    Output low;
    for (std::size_t n = 0; n < out.left.size(); ++n) {
        low.left.push_back(static_cast<float>(left.process(out.left[n])));
        low.right.push_back(static_cast<float>(right.process(out.right[n])));
    }
    return low;
}

TEST(Room, ADecayChangeLandsAtTheNextRefresh) {
    struct Case {
        float rate;
        std::uint64_t period;
    };
    for (const Case c : {Case{48000.0F, 24}, Case{44100.0F, 22}, Case{8000.0F, 4}}) {
        SCOPED_TRACE(c.rate);
        RoomSettings s;
        RoomProcessor room = room_at(c.rate, s);
        EXPECT_EQ(room.refresh_period(), c.period);
        for (int n = 0; n < 5; ++n) {
            (void)room.process(0.1F, 0.1F);
        }
        const auto before = room.decay_gains(0);
        s.decay_s = 6.0;
        const auto values = s.values();
        room.update(values);
        std::uint64_t frames = 0;
        while (room.decay_gains(0) == before && frames < 1000) {
            (void)room.process(0.1F, 0.1F);
            ++frames;
        }
        EXPECT_GE(frames, 1U);
        EXPECT_LE(frames, c.period);
        // The new gain takes line 0 (21.48 ms) down 60 dB in 6 s.
        const double plain = std::exp(-6.907755278982137 * 21.48 * 0.001 / 6.0 / 0.48);
        EXPECT_EQ(room.decay_gains(0)[1], static_cast<float>(plain));
    }
}

TEST(Room, ThePredelaySlidesInTheRoomAndCrossfadesInTheAcousticRoom) {
    // 0 to 250 ms at 48 kHz is 12,000 frames: 12000 / 0.45 = 26,667 frames
    // of slide in the room.
    RoomSettings s;
    s.predelay_ms = 0.0;
    RoomProcessor room = room_at(48000.0F, s);
    EXPECT_EQ(room.current_predelay(), 0.0);
    s.predelay_ms = 250.0;
    const auto values = s.values();
    room.update(values);
    std::uint64_t frames = 0;
    while (room.current_predelay() != 12000.0 && frames < 30000) {
        (void)room.process(0.0F, 0.0F);
        ++frames;
        ASSERT_LE(room.current_predelay(), 0.45 * static_cast<double>(frames) + 1e-6);
    }
    EXPECT_EQ(frames, 26667U);

    // The acoustic room jumps to it through a 24 ms smoothstep: 1152 frames.
    AcousticSettings a;
    a.predelay_ms = 0.0;
    RoomProcessor acoustic = acoustic_at(48000.0F, a);
    a.predelay_ms = 250.0;
    const auto acoustic_values = a.values();
    acoustic.update(acoustic_values);
    frames = 0;
    do {
        (void)acoustic.process(0.0F, 0.0F);
        ++frames;
        ASSERT_EQ(acoustic.current_predelay(), 12000.0);
    } while (acoustic.predelay_fade().fading() && frames < 2000);
    EXPECT_EQ(frames, 1152U);
    EXPECT_EQ(acoustic.predelay_fade().length(), 1152U);
}

TEST(Room, PredelayZeroReadsTheCurrentInput) {
    // With only the early taps heard, the first tap (3.7 ms, 177.6 frames at
    // 48 kHz) reaches back to the impulse at frame 176 when the predelay
    // hands the early line the input of the same frame, one frame a frame
    // later with every frame of predelay.
    struct Case {
        double predelay_ms;
        std::size_t first;
    };
    for (const Case c : {Case{0.0, 176}, Case{1.0, 224}, Case{2.5, 296}}) {
        SCOPED_TRACE(c.predelay_ms);
        RoomSettings s;
        s.mix = 1.0;
        s.balance = 0.0;
        s.predelay_ms = c.predelay_ms;
        RoomProcessor room = room_at(48000.0F, s);
        EXPECT_EQ(first_nonzero(impulse(room, 400).left), c.first);
    }
}

TEST(Room, TheBalanceChoosesBetweenTheEarlyTapsAndTheLateNetwork) {
    // Balance 0: only the early taps, so the network's decay does not show.
    RoomSettings early;
    early.mix = 1.0;
    early.balance = 0.0;
    early.predelay_ms = 0.0;
    RoomSettings other_network = early;
    other_network.decay_s = 9.0;
    other_network.depth_ms = 1.5;
    RoomProcessor a = room_at(48000.0F, early);
    RoomProcessor b = room_at(48000.0F, other_network);
    const Output early_a = impulse(a, 20000, true);
    const Output early_b = impulse(b, 20000, true);
    EXPECT_EQ(early_a.left, early_b.left);
    EXPECT_EQ(early_a.right, early_b.right);

    // Balance 1: only the network, nothing before its shortest line comes
    // round (21.48 ms less the modulation, about 1024 frames after the
    // predelay), though the early taps start at 176 frames.
    RoomSettings late = early;
    late.balance = 1.0;
    RoomProcessor c = room_at(48000.0F, late);
    const Output late_out = impulse(c, 4000, true);
    const std::size_t first = first_nonzero(late_out.left);
    EXPECT_GT(first, 1000U);
    EXPECT_LT(first, 1040U);
    EXPECT_LT(first_nonzero(early_a.left), 200U);
}

TEST(Room, AHighBandRatioOfOneMakesTheDampingInert) {
    RoomSettings s;
    s.mix = 1.0;
    s.high_ratio = 1.0;
    RoomSettings other = s;
    other.crossover_hz = 800.0;
    RoomProcessor a = room_at(48000.0F, s);
    RoomProcessor b = room_at(48000.0F, other);
    for (std::size_t line = 0; line < fx_core::room_network_lines; ++line) {
        EXPECT_EQ(a.decay_gains(line)[0], 0.0F);
    }
    const Output out_a = impulse(a, 20000, true);
    const Output out_b = impulse(b, 20000, true);
    EXPECT_EQ(out_a.left, out_b.left);
    EXPECT_EQ(out_a.right, out_b.right);
    // With a ratio below 1 the crossover shapes the tail.
    s.high_ratio = 0.48;
    other.high_ratio = 0.48;
    RoomProcessor c = room_at(48000.0F, s);
    RoomProcessor d = room_at(48000.0F, other);
    EXPECT_NE(impulse(c, 20000, true).left, impulse(d, 20000, true).left);
}

TEST(Room, ALeftImpulseGivesEarlyTapsOnTheLeftAndATailOnBoth) {
    RoomSettings early_only;
    early_only.mix = 1.0;
    early_only.balance = 0.0;
    RoomProcessor early = room_at(48000.0F, early_only);
    const Output taps = impulse(early, 48000);
    EXPECT_LT(first_nonzero(taps.left), 48000U);
    EXPECT_EQ(first_nonzero(taps.right), 48000U); // all of it exactly 0

    RoomSettings s;
    s.mix = 1.0;
    RoomProcessor room = room_at(48000.0F, s);
    const Output out = impulse(room, 48000);
    // The right channel hears nothing until the left's injection has gone
    // round the network (the difference injection and the signed sum).
    const std::size_t right = first_nonzero(out.right);
    EXPECT_GT(right, first_nonzero(out.left));
    EXPECT_GT(right, 768U + 900U);
    double right_energy = 0.0;
    for (std::size_t n = right; n < out.right.size(); ++n) {
        right_energy += static_cast<double>(out.right[n]) * out.right[n];
    }
    EXPECT_GT(right_energy, 1e-4);
}

TEST(Room, MixZeroReturnsTheInputWhileTheNetworkRuns) {
    RoomSettings s;
    s.mix = 0.0;
    RoomProcessor room = room_at(48000.0F, s);
    AcousticSettings a;
    a.mix = 0.0;
    RoomProcessor acoustic = acoustic_at(48000.0F, a);
    for (int n = 0; n < 6000; ++n) {
        const float l = std::sin(0.03F * static_cast<float>(n));
        const float r = -0.5F * l;
        const auto out = room.process(l, r);
        ASSERT_EQ(out[0], l);
        ASSERT_EQ(out[1], r);
        const auto acoustic_out = acoustic.process(l, r);
        ASSERT_EQ(acoustic_out[0], l);
        ASSERT_EQ(acoustic_out[1], r);
    }
    EXPECT_GT(room.lines().network[7].nonzero_count(), 0U);
    EXPECT_GT(acoustic.lines().network[7].nonzero_count(), 0U);
}

TEST(Room, AnImpulseDecaysSixtyDecibelsInTheSetTime) {
    // Backward-integrated energy of the tail at 2.1 s (at 24 kHz: the times
    // are the same at every rate, the run half as long). The network's gains
    // take every line 60 dB down in the decay time; the linear reads of its
    // modulated lines darken the highs a little on every pass, so the
    // broadband decay is a little faster and the low band's is the set one.
    for (const double ratio : {1.0, 0.48}) {
        SCOPED_TRACE(ratio);
        RoomSettings s;
        s.mix = 1.0;
        s.high_ratio = ratio;
        RoomProcessor room = room_at(24000.0F, s);
        const Output out = impulse(room, 24000 * 4, true);
        const Output low = low_band(out, 24000.0F);
        const double low_t30 =
            2.0 * (decay_time(low, 35.0, 24000.0) - decay_time(low, 5.0, 24000.0));
        EXPECT_NEAR(low_t30, 2.1, 0.1);
        const double broadband_t30 =
            2.0 * (decay_time(out, 35.0, 24000.0) - decay_time(out, 5.0, 24000.0));
        EXPECT_GT(broadband_t30, 1.6);
        EXPECT_LT(broadband_t30, 2.15);
    }
}

TEST(Room, TailsEndInExactSilence) {
    // 8 kHz keeps the run short: the tail's length in seconds is the same.
    RoomSettings s;
    s.mix = 1.0;
    s.high_cut_hz = 3500.0;
    s.decay_s = 1.0;
    AcousticSettings a;
    a.mix = 1.0;
    a.decay_s = 1.0;
    a.high_cut_hz = 3500.0;
    a.treble_hz = 3000.0;
    for (const bool acoustic : {false, true}) {
        SCOPED_TRACE(acoustic);
        RoomProcessor room = acoustic ? acoustic_at(8000.0F, a) : room_at(8000.0F, s);
        EXPECT_TRUE(room.is_silent());
        (void)room.process(1.0F, -0.5F);
        EXPECT_FALSE(room.is_silent());
        std::uint64_t frames = 0;
        while (!room.is_silent() && frames < 8000 * 60) {
            (void)room.process(0.0F, 0.0F);
            ++frames;
        }
        EXPECT_TRUE(room.is_silent());
        // Some 760 dB of decay at 60 dB a second, give or take; the
        // acoustic room's ducking envelope recovers over a similar time.
        EXPECT_GT(frames, 8000U * 5);
        EXPECT_LT(frames, 8000U * 30);

        // A reset clears a sounding room at once.
        (void)room.process(0.7F, 0.7F);
        for (int n = 0; n < 500; ++n) {
            (void)room.process(0.0F, 0.0F);
        }
        room.reset();
        EXPECT_TRUE(room.is_silent());
        EXPECT_EQ(room.lines().network[0].position(), 0U);
    }
}

TEST(AcousticRoom, TheSizeCrossfadesAndTheReadsBlendBothSizes) {
    AcousticSettings a;
    a.mix = 1.0;
    RoomProcessor room = acoustic_at(48000.0F, a);
    for (int n = 0; n < 3000; ++n) {
        (void)room.process(std::sin(0.01F * static_cast<float>(n)), 0.2F);
    }
    a.size = 1.6;
    const auto values = a.values();
    room.update(values);
    (void)room.process(0.0F, 0.0F);
    EXPECT_TRUE(room.size_fade().fading());
    EXPECT_EQ(room.current_size(), 1.6);
    // The lanes are designed for the new size at the next refresh.
    for (int n = 0; n < 24; ++n) {
        (void)room.process(0.0F, 0.0F);
    }
    const double delay = std::round(21.48 * 1.6 * 48000.0 / 1000.0);
    EXPECT_EQ(room.extension().lane(0).mid_gain,
              static_cast<float>(std::exp(-6.907755278982137 * delay / (48000.0 * 1.5))));
}

TEST(AcousticRoom, FramesNeverAllocate) {
    RoomProcessor room = room_at(48000.0F, RoomSettings{});
    RoomProcessor acoustic = acoustic_at(48000.0F, AcousticSettings{});
    AcousticSettings changed;
    changed.size = 1.7;
    changed.predelay_ms = 90.0;
    const auto values = changed.values();
    float sink = 0.0F;
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 2000; ++n) {
            const float x = n % 100 == 0 ? 1.0F : 0.0F;
            sink += room.process(x, -x)[0] + acoustic.process(x, x)[1];
            if (n == 500) {
                acoustic.update(values);
            }
        }
        room.reset();
        acoustic.reset();
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(std::isfinite(sink));
}

TEST(RoomDeathTest, TheTwoRoomsTakeOnlyTheirOwnValues) {
    RoomProcessor room = room_at(48000.0F, RoomSettings{});
    const auto acoustic_values = AcousticSettings{}.values();
    EXPECT_DEATH(room.update(acoustic_values), "acoustic room");
    RoomProcessor acoustic = acoustic_at(48000.0F, AcousticSettings{});
    const auto room_values = RoomSettings{}.values();
    EXPECT_DEATH(acoustic.update(room_values), "plain room");
}

TEST(RoomLayout, EighteenLinesOfTheirCapacities) {
    const auto layout = RoomLayout::plan(48000.0F);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->lengths(),
              (fx_core::RoomLineLengths{12003, 12003, 2624, 3047, 114, 240, 396, 139, 272, 470,
                                        2162, 2573, 3098, 3565, 4098, 4778, 5466, 6146}));
    EXPECT_EQ(layout->storage(), (dsp_core::StorageSize{252776, 18}));
    const RoomLines lines = RoomLines::of(*layout);
    EXPECT_EQ(lines.lengths(), layout->lengths());
    EXPECT_TRUE(lines.are_empty());
    // The network lines hold 2 tau + 2 ms: the longest size and modulation.
    const std::array<double, 8> tau{21.48, 25.77, 31.23, 36.1, 41.65, 48.73, 55.9, 62.98};
    const auto doubled = fx_core::TapTimes::doubled_plus_two(tau);
    EXPECT_EQ(doubled[0], 44.96);
    EXPECT_EQ(doubled[7], 127.96);
    EXPECT_EQ(fx_core::TapTimes::to_samples(tau, 48000.0)[3], 36.1 * 48000.0 * 0.001);
}

} // namespace
} // namespace spatial_room_processor_test
