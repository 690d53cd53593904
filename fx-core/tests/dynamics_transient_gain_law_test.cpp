// The transient shaper's gain law: attacks, sustain, silence and the link.
#include <fx_core/dynamics/transient_gain_law.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace dynamics_transient_gain_law_test {
namespace {

using fx_core::TransientEnvelopes;
using fx_core::TransientGainLaw;

float db(float gain) {
    return 20.0F * std::log10(gain);
}

TEST(TransientGainLaw, AttacksAndSustainTakeTheirOwnGains) {
    struct Case {
        const char* name;
        TransientEnvelopes own;
        float expected_db; // with attack +6 dB and sustain -9 dB
    };
    const Case cases[] = {
        {"steady: the envelopes agree", {0.5F, 0.5F}, 0.0F},
        {"silence", {0.0F, 0.0F}, 0.0F},
        {"a hard attack: fast far ahead", {0.9F, 0.1F}, 6.0F},
        {"a tail: slow far above fast", {0.05F, 0.6F}, -9.0F},
        // d = 2 x 0.1 / 1.1001 = 0.1818: that share of the attack gain.
        {"a soft attack", {0.6F, 0.5F}, 6.0F * 2.0F * 0.1F / 1.1001F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float out =
            TransientGainLaw::channel_gain(c.own, c.own, 0.0F, 6.0F, -9.0F, 1.0F, 0.5F);
        EXPECT_NEAR(db(out / 0.5F), c.expected_db, 1e-4);
    }
}

TEST(TransientGainLaw, TheLinkPullsTheEnvelopesTowardsTheLoudChannel) {
    const TransientEnvelopes quiet{0.2F, 0.2F};
    const TransientEnvelopes attack{0.9F, 0.1F};
    // Unlinked the quiet channel is left alone; fully linked it follows the
    // attack of the other; half linked it moves half way.
    EXPECT_EQ(TransientGainLaw::channel_gain(quiet, attack, 0.0F, 6.0F, 0.0F, 1.0F, 1.0F), 1.0F);
    EXPECT_NEAR(db(TransientGainLaw::channel_gain(quiet, attack, 1.0F, 6.0F, 0.0F, 1.0F, 1.0F)),
                6.0F, 1e-4);
    // Half linked to a milder attack: f = 0.3, s = 0.2, d = 0.2 / 0.5001.
    const float half =
        TransientGainLaw::channel_gain(quiet, {0.4F, 0.2F}, 0.5F, 6.0F, 0.0F, 1.0F, 1.0F);
    EXPECT_NEAR(db(half), 6.0F * 0.2F / 0.5001F, 1e-4);
    const float output =
        TransientGainLaw::channel_gain(quiet, quiet, 0.0F, 6.0F, -6.0F, 0.25F, -2.0F);
    EXPECT_EQ(output, -0.5F);
}

} // namespace
} // namespace dynamics_transient_gain_law_test
