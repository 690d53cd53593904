// The rotary speaker: its rotors' speeds and glides, the paths and
// directivity of its geometry, its microphones and lines, its mix and its
// silence.
#include <fx_core/spatial/rotary/rotary_speaker.hpp>

#include <fx_core/history/delay_line_plan.hpp>
#include <fx_core/spatial/delay_time.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace spatial_rotary_speaker_test {
namespace {

using fx_core::HistoryBuffer;
using fx_core::Microphone;
using fx_core::RotarySpeaker;
using fx_core::Rotor;
using fx_core::RotorId;

// The 18 values in descriptor order, at their defaults.
struct Settings {
    // A selector held as a double: 0 turns both rotors at their slow speeds, 1 at their fast ones,
    // and 2 gives both a target of 0.
    double mode = 0.0;
    double balance = 0.0;
    double doppler = 1.0;
    double mix = 1.0;
    double horn_slow = 0.88;
    double horn_fast = 6.65;
    // Times in milliseconds for a rotor to cover 90% of a speed change, with one for speeding up
    // and one for slowing down.
    double horn_acceleration = 270.0;
    double horn_deceleration = 480.0;
    double drum_slow = 0.68;
    double drum_fast = 5.95;
    double drum_acceleration = 1250.0;
    double drum_deceleration = 1900.0;
    double crossover = 800.0;
    // In metres; delays follow from it at 343 m/s, so 0.62 m is about 86.8 frames at 48 kHz.
    double mic_distance = 0.62;
    double mic_angle = 100.0;
    double directivity = 0.82;
    double high_cut = 14000.0;
    double trim_db = 0.0;

    // The speaker receives bare doubles and tells them apart by position alone. Two swapped
    // entries would still compile, so a change of order here has to match the order the speaker
    // reads.
    [[nodiscard]] std::array<double, 18> values() const {
        return {mode,      balance,      doppler,           mix,
                horn_slow, horn_fast,    horn_acceleration, horn_deceleration,
                drum_slow, drum_fast,    drum_acceleration, drum_deceleration,
                crossover, mic_distance, mic_angle,         directivity,
                high_cut,  trim_db};
    }
};

// All eight lines get the same capacity, so the length of one line stands for the others in the
// range checks below.
fx_core::DelayLinePlan plan_at(float rate) {
    std::array<double, 8> capacities{};
    capacities.fill(RotarySpeaker::line_capacity_ms);
    const auto plan = fx_core::DelayLinePlan::eight(capacities, rate);
    EXPECT_TRUE(plan.has_value());
    return *plan;
}

// The histories are planned at the rate the speaker runs at; a plan for a lower rate would leave
// them too short for the longest path.
RotarySpeaker speaker_at(float rate, const Settings& settings) {
    const auto values = settings.values();
    return RotarySpeaker(HistoryBuffer::bank(plan_at(rate)), rate, values);
}

// The share of the remaining gap a rotor closes in one frame. The constant is 1000 ln 10, so after
// `ms` milliseconds a tenth of the gap is left: for 270 ms at 48 kHz that is 12,960 frames at
// about 0.000178 each.
double glide_coefficient(double ms, double rate) {
    return 1.0 - std::exp(-2302.5850929940457 / (ms * rate));
}

TEST(RotarySpeaker, TheModesSetTheTargetsAndTheRotorsStartAtSpeed) {
    struct Case {
        double mode;
        double drum;
        double horn;
    };
    const Case cases[] = {{0.0, 0.68, 0.88}, {1.0, 5.95, 6.65}, {2.0, 0.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Settings s;
        s.mode = c.mode;
        const RotarySpeaker speaker = speaker_at(48000.0F, s);
        // Read before any frame is processed: a new speaker begins at its target speed instead of
        // gliding up from rest.
        EXPECT_EQ(speaker.rotor(RotorId::Drum).speed(), c.drum);
        EXPECT_EQ(speaker.rotor(RotorId::Horn).speed(), c.horn);
        EXPECT_EQ(speaker.rotor(RotorId::Horn).phase(), 0.0);
    }
}

TEST(RotarySpeaker, StoppingFromFastDeceleratesInsteadOfStopping) {
    Settings s;
    s.mode = 1.0;
    RotarySpeaker speaker = speaker_at(48000.0F, s);
    s.mode = 2.0;
    const auto values = s.values();
    speaker.update(values);
    // These references follow the speaker's own rotors, so later reads show the state after each
    // processed frame.
    const Rotor& horn = speaker.rotor(RotorId::Horn);
    const Rotor& drum = speaker.rotor(RotorId::Drum);
    EXPECT_EQ(horn.target(), 0.0);
    (void)speaker.process(0.0F, 0.0F);
    const double c = glide_coefficient(480.0, 48000.0);
    // With a target of 0, one frame takes the fraction c off the speed, which leaves 6.65 * (1 -
    // c).
    EXPECT_DOUBLE_EQ(horn.speed(), 6.65 * (1.0 - c));
    EXPECT_GT(drum.speed(), 5.9);
    // After the horn's deceleration time a tenth of its speed is left.
    for (int n = 1; n < 23040; ++n) {
        (void)speaker.process(0.0F, 0.0F);
    }
    // The loop starts at 1 because one frame has already run: 23,040 in all, or 480 ms at 48 kHz.
    EXPECT_NEAR(horn.speed(), 0.665, 1e-6);
    // The drum slows over 1900 ms, so after 480 ms it still turns at about 5.95 * 10^(-480/1900) =
    // 3.33.
    EXPECT_GT(drum.speed(), 0.665);
}

TEST(RotarySpeaker, TheHornCoversNinetyPercentOfAChangeInItsAccelerationTime) {
    Settings s;
    RotarySpeaker speaker = speaker_at(48000.0F, s);
    s.mode = 1.0;
    const auto values = s.values();
    speaker.update(values);
    const Rotor& horn = speaker.rotor(RotorId::Horn);
    EXPECT_EQ(horn.acceleration(), glide_coefficient(270.0, 48000.0));
    // 270 ms at 48 kHz.
    for (int n = 0; n < 12960; ++n) {
        (void)speaker.process(0.0F, 0.0F);
    }
    // The change is scaled to run from 0 to 1, so 0.9 means a speed of 0.88 + 0.9 * 5.77 = 6.073.
    EXPECT_NEAR((horn.speed() - 0.88) / (6.65 - 0.88), 0.9, 1e-9);
}

// A rotor whose angle histories have held `angle` for as long as they go
// back.
Rotor rotor_facing(const fx_core::RotorConstants& constants, double angle, std::uint64_t length) {
    HistoryBuffer cosine(length);
    HistoryBuffer sine(length);
    // Writing `length` frames fills the whole buffer, so a read at any delay finds the same angle
    // and the geometry can be checked without a turning rotor.
    for (std::uint64_t n = 0; n < length; ++n) {
        cosine.write(static_cast<float>(std::cos(angle)));
        sine.write(static_cast<float>(std::sin(angle)));
    }
    return Rotor(constants, std::move(cosine), std::move(sine));
}

TEST(RotorGeometry, DirectivityIsOneFacingTheMicrophoneAndTheFloorFacingAway) {
    // Frames of delay per metre of path, about 139.9.
    const double k = 48000.0 / 343.0;
    const double d = 0.62;
    const Microphone straight{1.0, 0.0};
    struct Case {
        const char* name;
        fx_core::RotorConstants rotor;
        double angle;
        double delay; // frames
        double gain;
    };
    // Facing, the mouth is nearer the microphone by the rotor's radius, and away it is farther by
    // the same amount. For the horn that is 0.45 m (63.0 frames) against 0.79 m (110.6 frames).
    const Case cases[] = {
        {"drum facing", fx_core::drum_rotor, 0.0, (d - 0.14) * k, 1.0},
        {"drum away", fx_core::drum_rotor, std::numbers::pi, (d + 0.14) * k, 0.62},
        {"horn facing", fx_core::horn_rotor, 0.0, (d - 0.17) * k, 1.0},
        {"horn away", fx_core::horn_rotor, std::numbers::pi, (d + 0.17) * k, 0.24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rotor rotor = rotor_facing(c.rotor, c.angle, 363);
        const fx_core::RotorPath path = rotor.geometry(straight, d, k);
        EXPECT_NEAR(path.delay, c.delay, 1e-5);
        EXPECT_NEAR(path.gain, c.gain, 1e-6);
    }
    // Side on, the mouth's direction is half way round: u = (-r / rho + 1) / 2.
    const Rotor side = rotor_facing(fx_core::horn_rotor, std::numbers::pi / 2.0, 363);
    const fx_core::RotorPath path = side.geometry(straight, d, k);
    const double rho = std::sqrt(0.17 * 0.17 + d * d);
    const double u = (-0.17 / rho + 1.0) / 2.0;
    EXPECT_NEAR(path.delay, rho * k, 1e-5);
    // The gain runs from the floor 0.24 at u = 0 to 1 at u = 1. Here rho is 0.643 and u is 0.368,
    // which gives about 0.343.
    EXPECT_NEAR(path.gain, 0.76 * u * u + 0.24, 1e-6);
}

TEST(RotarySpeaker, TheMicrophonesSitAtPlusAndMinusHalfTheAngle) {
    Settings s;
    s.mic_angle = 0.0;
    const RotarySpeaker together = speaker_at(48000.0F, s);
    EXPECT_EQ(together.microphone(0).cosine, 1.0);
    EXPECT_EQ(together.microphone(0).sine, together.microphone(1).sine);
    s.mic_angle = 180.0;
    const RotarySpeaker apart = speaker_at(48000.0F, s);
    // The angle is split evenly, so 180 degrees puts the microphones at -90 and +90. The cosine of
    // a rounded pi / 2 is not exactly 0, hence the tolerance.
    EXPECT_NEAR(apart.microphone(0).cosine, 0.0, 1e-15);
    EXPECT_EQ(apart.microphone(0).sine, -1.0);
    EXPECT_EQ(apart.microphone(1).sine, 1.0);
}

TEST(RotarySpeaker, TheLongestPathStaysInsideThePlannedHistories) {
    // 2.4 m of mic distance and the horn's 0.17 m radius: 2.57 m of sound.
    for (const float rate : {8000.0F, 44100.0F, 48000.0F, 96000.0F, 384000.0F}) {
        SCOPED_TRACE(rate);
        const fx_core::DelayLinePlan plan = plan_at(rate);
        const double longest = 2.57 * rate / 343.0;
        for (const std::uint64_t length : plan.lengths()) {
            // A cubic read at D needs D <= length - 3.
            EXPECT_LE(longest, static_cast<double>(length - 3));
        }
    }
    Settings s;
    s.mode = 1.0;
    s.mic_distance = 2.4;
    s.mic_angle = 180.0;
    RotarySpeaker speaker = speaker_at(48000.0F, s);
    const double k = 48000.0 / 343.0;
    const auto room = static_cast<double>(speaker.audio_line(0).length() - 3);
    double longest = 0.0;
    // 20,000 frames at fast speed are about 2.8 horn turns and 2.5 drum turns, enough for both
    // rotors to pass through their farthest position from each microphone.
    for (int n = 0; n < 20000; ++n) {
        (void)speaker.process(0.3F, -0.3F);
        for (std::size_t c = 0; c < 2; ++c) {
            for (const RotorId id : {RotorId::Drum, RotorId::Horn}) {
                longest =
                    std::max(longest, speaker.source_path(id, speaker.microphone(c), 2.4, k).delay);
            }
        }
    }
    EXPECT_LE(longest, room);
    // The lower bound proves the sweep came within 0.01 m of the 2.57 m worst case; without it the
    // upper bound could pass on short paths alone.
    EXPECT_GT(longest, 2.56 * k);
}

TEST(RotarySpeaker, MixZeroReturnsTheInputWhileTheRotorsTurn) {
    Settings s;
    s.mix = 0.0;
    s.mode = 1.0;
    RotarySpeaker speaker = speaker_at(48000.0F, s);
    for (int n = 0; n < 4000; ++n) {
        const float l = std::sin(0.02F * static_cast<float>(n));
        const float r = 0.25F;
        const auto out = speaker.process(l, r);
        // Exact equality, so at mix 0 not even a rounding error from the wet path may reach the
        // output.
        ASSERT_EQ(out[0], l);
        ASSERT_EQ(out[1], r);
    }
    // The rotors start at full speed, so the phase grows evenly from frame 0: 4000 * 6.65 / 48000
    // = 0.554 of a turn.
    EXPECT_NEAR(speaker.rotor(RotorId::Horn).phase(), std::fmod(4000.0 * 6.65 / 48000.0, 1.0),
                1e-9);
    EXPECT_GT(speaker.audio_line(3).nonzero_count(), 0U);
}

TEST(RotarySpeaker, TheWetSignalIsTheDelayedBandsAndItsTailEnds) {
    Settings s;
    s.doppler = 0.0; // both rotors read at the microphone's distance
    s.directivity = 0.0;
    s.high_cut = 20000.0;
    RotarySpeaker speaker = speaker_at(48000.0F, s);
    EXPECT_TRUE(speaker.is_silent());
    // The impulse comes back after the path of the mic distance, 0.62 m.
    const double d0 = 0.62 * 48000.0 / 343.0;
    std::size_t first = 0;
    for (std::size_t n = 0; n < 400; ++n) {
        const auto out = speaker.process(n == 0 ? 1.0F : 0.0F, 0.0F);
        // 0 doubles as "not found yet", which works because the sound is due only near frame 87.
        // The threshold passes over any tiny response ahead of the main arrival.
        if (first == 0 && std::fabs(out[0]) > 1e-3) {
            first = n;
        }
    }
    EXPECT_NEAR(static_cast<double>(first), d0, 2.0);
    EXPECT_FALSE(speaker.is_silent());
    std::uint64_t frames = 0;
    // The cap of 10 seconds ends the loop if the tail never dies, and the check after it then
    // fails.
    while (!speaker.is_silent() && frames < 480000) {
        (void)speaker.process(0.0F, 0.0F);
        ++frames;
    }
    EXPECT_TRUE(speaker.is_silent());
    (void)speaker.process(0.5F, 0.5F);
    speaker.reset();
    EXPECT_TRUE(speaker.is_silent());
    EXPECT_EQ(speaker.rotor(RotorId::Drum).phase(), 0.0);
}

TEST(RotarySpeaker, TrimAndHighCutFollowTheirValues) {
    Settings s;
    s.trim_db = -6.0;
    s.high_cut = 5000.0;
    const RotarySpeaker speaker = speaker_at(44100.0F, s);
    // Computed in float, as the comparison is exact; a double result could differ in the last bit.
    // -6 dB is a gain of about 0.501.
    EXPECT_EQ(speaker.trim_gain(), std::pow(10.0F, -6.0F / 20.0F));
    EXPECT_EQ(speaker.cabinet_coefficient(), fx_core::exact_cutoff_coefficient(5000.0F, 44100.0F));
    EXPECT_EQ(speaker.voice(0).split().first().cutoff_hz, 800.0);
}

TEST(RotarySpeaker, FramesNeverAllocate) {
    Settings s;
    RotarySpeaker speaker = speaker_at(48000.0F, s);
    s.mode = 1.0;
    const auto values = s.values();
    float sink = 0.0F;
    // Construction and the building of `values` stay outside the counted section, which covers
    // processing, an update with the glide that follows it, and a reset.
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4000; ++n) {
            sink += speaker.process(std::sin(0.1F * static_cast<float>(n)), 0.1F)[1];
            if (n == 100) {
                speaker.update(values);
            }
        }
        speaker.reset();
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
} // namespace spatial_rotary_speaker_test
