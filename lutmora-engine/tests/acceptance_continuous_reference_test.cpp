// The distance of two renders, and the one-string continuous gate rendered
// straight on an engine in 127-frame blocks.
#include "service/acceptance/performance/render.hpp"

#include "performance_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
namespace acceptance_continuous_reference_test {

using namespace lutmora_engine::acceptance;

TEST(ComparePcm, RootMeanSquareOfEqualLengths) {
    struct Case {
        std::vector<float> a;
        std::vector<float> b;
        double rms;
    };
    const Case cases[] = {
        {{}, {}, 0.0},
        {{0.5f, 0.5f}, {0.0f, 0.0f}, 0.5},
        {{0.25f, -0.25f, 1.0f, 1.0f}, {0.25f, -0.25f, 1.0f, 1.0f}, 0.0},
        // 3² and 4² over two samples.
        {{3.0f, 0.0f}, {0.0f, -4.0f}, std::sqrt(12.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.size());
        const auto rms = compare_pcm(c.a, c.b);
        ASSERT_TRUE(rms) << rms.error();
        EXPECT_EQ(*rms, c.rms);
        EXPECT_FALSE(std::signbit(*rms));
    }
    const std::vector<float> four(4, 0.0f);
    const std::vector<float> six(6, 0.0f);
    EXPECT_EQ(compare_pcm(four, six).error(), "PCM comparison has unequal complete duration");
}

TEST(ContinuousReference, OneGateReleasedAtABlockEnd) {
    const lutmora_engine::Document document = performance_test::progression(1, 4, 120);
    // 300 frames are blocks of 127, 127 and 46: a release at 254 stands at
    // the end of the second block and is applied after its frames, so the
    // first 254 frames match a gate that is never released inside the render.
    const auto released = check_continuous_reference(document, 48'000, 300, 254, 0, 0.8f, 40);
    ASSERT_TRUE(released) << released.error();
    ASSERT_EQ(released->size(), 600U);
    const auto held = check_continuous_reference(document, 48'000, 300, 300, 0, 0.8f, 40);
    ASSERT_TRUE(held) << held.error();
    ASSERT_EQ(held->size(), 600U);
    EXPECT_TRUE(std::equal(released->begin(), released->begin() + 508, held->begin()));
    EXPECT_FALSE(std::equal(released->begin() + 508, released->end(), held->begin() + 508));
    EXPECT_GT(*std::ranges::max_element(*held, {}, [](float v) { return std::fabs(v); }), 1e-4f);

    // One frame later the release lands inside the third block.
    const auto later = check_continuous_reference(document, 48'000, 300, 255, 0, 0.8f, 40);
    ASSERT_TRUE(later) << later.error();
    EXPECT_TRUE(std::equal(later->begin(), later->begin() + 510, held->begin()));
    EXPECT_FALSE(std::equal(later->begin(), later->end(), released->begin()));

    // Another string sounds differently.
    const auto other = check_continuous_reference(document, 48'000, 300, 300, 5, 0.8f, 64);
    ASSERT_TRUE(other) << other.error();
    EXPECT_GT(compare_pcm(*other, *held).value(), 0.0);
}

TEST(ContinuousReference, RefusesUnboundedRendersAndInvalidDocuments) {
    const lutmora_engine::Document document = performance_test::progression(1, 4, 120);
    struct Case {
        std::uint64_t frames;
        std::uint64_t release;
    };
    const Case refused[] = {{0, 0}, {0, 1}, {300, 0}, {300, 301}, {960'001, 1}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(
            check_continuous_reference(document, 48'000, c.frames, c.release, 0, 0.8f, 40).error(),
            "Continuous physical reference exceeds its finite bound");
    }
    lutmora_engine::Document invalid = document;
    invalid.bpm = 0;
    const auto setup_refused = check_continuous_reference(invalid, 48'000, 10, 5, 0, 0.8f, 40);
    ASSERT_FALSE(setup_refused);
    EXPECT_EQ(setup_refused.error(), "Invalid capo or tempo");
}

} // namespace acceptance_continuous_reference_test
} // namespace
