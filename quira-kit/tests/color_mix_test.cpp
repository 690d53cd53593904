// Colour mixes: the clamped mix with its gamma-correct premultiplication of
// translucent results, the opaque mix's rounding of halves and unclamped
// factor, shading, and the premultiplication round trip.
#include <quira_kit/theme/color_mix.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace quira_kit {
namespace {
namespace color_mix_test {

::testing::Message describe(Color c) {
    // Channels are converted to int because a stream prints a std::uint8_t as a character.
    return ::testing::Message() << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ','
                                << int(c.a) << ')';
}

// The tolerance covers the colour channels only; alpha must match exactly. The subtraction is done
// in int, so it can go below zero without wrapping.
void expect_near(Color actual, Color expected, int tolerance) {
    SCOPED_TRACE(describe(actual) << " against " << describe(expected));
    EXPECT_LE(std::abs(actual.r - expected.r), tolerance);
    EXPECT_LE(std::abs(actual.g - expected.g), tolerance);
    EXPECT_LE(std::abs(actual.b - expected.b), tolerance);
    EXPECT_EQ(actual.a, expected.a);
}

TEST(MixColor, OpaqueTranslucentAndTransparentResults) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Color black = Color::opaque(0, 0, 0);
    const Color white = Color::opaque(255, 255, 255);
    const Color red = Color::opaque(255, 0, 0);
    struct Case {
        const char* name;
        Color a;
        Color b;
        float t;
        Color expected;
    };
    // Halfway from black to white is 127.5, which rounds to 128. In the last row both colours have
    // alpha 0 but non-zero channels, and the mix clears those channels, whereas shade_color keeps
    // them.
    const std::vector<Case> cases{
        {"opaque halfway rounds half up", black, white, 0.5f, Color::opaque(128, 128, 128)},
        {"t above 1 is b", black, white, 2.0f, white},
        {"t below 0 is a", black, white, -1.0f, black},
        {"not a number is a", red, white, nan, red},
        // The mixed channels (128, 128, 128, 128) read as unmultiplied grey
        // and premultiplied in linear light: 0.2159 x 0.502 -> sRGB 93.
        {"white half faded out", white, Color::transparent(), 0.5f,
         Color::premultiplied(93, 93, 93, 128)},
        {"red half faded out", red, Color::transparent(), 0.5f,
         Color::premultiplied(93, 0, 0, 128)},
        // (191, 191, 191, 191): 0.5225 x 0.749 -> sRGB 168.
        {"white a quarter faded out", white, Color::transparent(), 0.25f,
         Color::premultiplied(168, 168, 168, 191)},
        {"alpha 0 is fully transparent", Color::premultiplied(10, 10, 10, 0),
         Color::premultiplied(20, 20, 20, 0), 0.5f, Color::transparent()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Color mixed = mix_color(c.a, c.b, c.t);
        EXPECT_EQ(mixed, c.expected) << describe(mixed);
    }
}

TEST(MixOpaque, HalvesRoundAwayFromZeroAndTheFactorIsNotLimited) {
    struct Case {
        std::uint8_t a;
        std::uint8_t b;
        float t;
        std::uint8_t expected;
    };
    // The factor is used as given and only the result is limited: 0 to 200 at 2 gives 400, stored
    // as 255, and 100 to 0 at -1 gives 100 + 100 = 200.
    const std::vector<Case> cases{
        {0, 1, 0.5f, 1},      {1, 2, 0.5f, 2},  {2, 3, 0.5f, 3}, // 2.5 -> 3, not the even 2
        {4, 5, 0.5f, 5},      {0, 5, 0.5f, 3},  {0, 100, 2.0f, 200}, {0, 200, 2.0f, 255}, // clamped
        {100, 0, -1.0f, 200}, {0, 1, -0.5f, 0}, // -0.5 -> -1, clamped to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.a) << " to " << int(c.b) << " at " << c.t);
        // The second colour has alpha 40 on purpose: the result must still be opaque, with its
        // stored channels mixed as they are and not unmultiplied first.
        const Color mixed =
            mix_opaque(Color::opaque(c.a, c.a, c.a), Color::premultiplied(c.b, c.b, c.b, 40), c.t);
        EXPECT_EQ(mixed, Color::opaque(c.expected, c.expected, c.expected)) << describe(mixed);
    }
}

TEST(ShadeColor, MovesChannelsAndKeepsAlpha) {
    const Color base = Color::opaque(100, 150, 200);
    // With true, channels move towards black: 100 becomes 50. With false they move towards white:
    // 100 + 155 x 0.5 = 177.5, which rounds to 178.
    EXPECT_EQ(shade_color(base, true, 0.5f), Color::opaque(50, 75, 100));
    EXPECT_EQ(shade_color(base, false, 0.5f), Color::opaque(178, 203, 228));
    EXPECT_EQ(shade_color(base, true, 0.0f), base);
    // Alpha 0 with non-zero channels cannot be unmultiplied, as that would divide by zero, so such
    // a colour is returned untouched.
    const Color glow = Color::premultiplied(30, 30, 30, 0);
    EXPECT_EQ(shade_color(glow, true, 0.5f), glow) << "fully transparent stays as it is";

    // A translucent colour is shaded as its unmultiplied channels: orange
    // at half opacity shaded halfway to black is the darker orange at half
    // opacity.
    const Color orange = premultiply(200, 100, 0, 128);
    // Unmultiplying and premultiplying again each round to whole channels, so one step of
    // difference is allowed.
    expect_near(shade_color(orange, true, 0.5f), premultiply(100, 50, 0, 128), 1);
}

TEST(ScaleColor, ScalesEveryChannelWithAlphaAndSaturates) {
    // The stored channels are multiplied directly, without linear light: 240 x 0.14 = 33.6 gives
    // 34, and the alpha 255 x 0.14 = 35.7 gives 36.
    EXPECT_EQ(scale_color(Color::opaque(79, 93, 240), 0.14f), Color::premultiplied(11, 13, 34, 36));
    // Each channel is limited on its own: blue and alpha would both reach 400 and stop at 255,
    // while red and green simply double.
    EXPECT_EQ(scale_color(Color::premultiplied(100, 50, 200, 200), 2.0f),
              Color::premultiplied(200, 100, 255, 255));
    // A negative factor takes all four channels below zero, and limiting them to 0 leaves full
    // transparency.
    EXPECT_EQ(scale_color(Color::opaque(9, 9, 9), -1.0f), Color::transparent());
}

TEST(Premultiply, ConvertsInLinearLightAndRoundTrips) {
    // White is 1.0 in linear light; times 128/255 = 0.502 it converts back to sRGB 188.
    // Multiplying the sRGB value directly would give 128.
    EXPECT_EQ(premultiply(255, 255, 255, 128), Color::premultiplied(188, 188, 188, 128));
    EXPECT_EQ(premultiply(52, 211, 153, 140), Color::premultiplied(37, 161, 116, 140));
    // The two ends are exact: full alpha leaves the channels alone, and alpha 0 clears them.
    EXPECT_EQ(premultiply(9, 8, 7, 255), Color::opaque(9, 8, 7));
    EXPECT_EQ(premultiply(9, 8, 7, 0), Color::transparent());
    // The round trip is checked from alpha 128 up. A lower alpha leaves fewer distinct
    // premultiplied values, so more of the original channel is lost to rounding.
    for (const std::uint8_t alpha : {128, 200, 254}) {
        for (int c = 0; c < 256; c += 3) {
            const auto channel = static_cast<std::uint8_t>(c);
            SCOPED_TRACE(::testing::Message() << c << " at alpha " << int(alpha));
            expect_near(unmultiply(premultiply(channel, channel, channel, alpha)),
                        Color{channel, channel, channel, alpha}, 1);
        }
    }
    // Giving an opaque colour an alpha must equal premultiplying its channels with that alpha, so
    // the expected value is the one found above for the same numbers.
    EXPECT_EQ(with_alpha(Color::opaque(52, 211, 153), 140),
              Color::premultiplied(37, 161, 116, 140));
}

} // namespace color_mix_test
} // namespace
} // namespace quira_kit
