// Semantic versions: the strict grammar, the canonical text and precedence.
#include "support/semantic_version.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace semantic_version_test {

using update_kit::parse_semantic_version;

// Checks parse_semantic_version and the comparison of its results: first which texts are accepted,
// then how one is split into parts, then how versions rank. Accepted texts must come back
// unchanged from text(), so nothing is normalised away. Numbers must fit 64 bits:
// 18446744073709551615 passes as a major version and the next integer does not. Leading zeros are
// refused in numbers and numeric pre-release identifiers, yet "0A" and the build part "007" are
// fine.
TEST(SemanticVersion, ReadsOnlyTheStrictGrammar) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"0.0.0", true},
        {"1.4.0", true},
        {"18446744073709551615.0.0", true},
        {"1.4.0-beta.1", true},
        {"1.4.0-alpha-1.0.x-y-z", true},
        {"1.4.0+build.007", true},
        {"1.4.0-rc.1+exp.sha.5114f85", true},
        {"1.0.0-0A.is.legal", true},
        {"", false},
        {"1.4", false},
        {"1.4.0.0", false},
        {" 1.4.0", false},
        {"1.4.0 ", false},
        {"v1.4.0", false},
        {"01.4.0", false},
        {"1.04.0", false},
        {"1.4.00", false},
        {"18446744073709551616.0.0", false},
        {"1.4.0-", false},
        {"1.4.0-beta..1", false},
        {"1.4.0-beta.01", false},
        {"1.4.0-beta_1", false},
        {"1.4.0+", false},
        {"1.4.0+build..1", false},
        {"1.4.0+build+1", false},
        {"-1.4.0", false},
        {"1.-4.0", false},
        {"1.4.+0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto version = parse_semantic_version(c.text);
        EXPECT_EQ(version.has_value(), c.accepted);
        if (version) {
            EXPECT_EQ(version->text(), c.text);
        }
    }
}

TEST(SemanticVersion, KeepsItsParts) {
    const auto version = parse_semantic_version("2.10.3-rc.1+exp.5");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->major, 2U);
    EXPECT_EQ(version->minor, 10U);
    EXPECT_EQ(version->patch, 3U);
    // Identifiers are split at the dots and kept as strings, numeric ones included.
    EXPECT_EQ(version->pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(version->build, (std::vector<std::string>{"exp", "5"}));
}

// Numeric identifiers rank by value, so 2 comes before 10, and below alphanumeric ones; the
// 23-digit one exceeds 64 bits and must still rank. A release stands above its pre-releases, and
// build metadata breaks ties beyond that, with "01" below "1".
TEST(SemanticVersion, OrdersByPrecedenceThenBuildMetadata) {
    // Each row ranks strictly below the next.
    const std::string ascending[] = {
        "0.2.2",
        "0.2.3-0",
        "0.2.3-2",
        "0.2.3-10",
        "0.2.3-99999999999999999999999",
        "0.2.3-alpha",
        "0.2.3-alpha.1",
        "0.2.3-alpha.beta",
        "0.2.3-beta",
        "0.2.3-beta.2",
        "0.2.3-beta.11",
        "0.2.3-rc.1",
        "0.2.3",
        "0.2.3+01",
        "0.2.3+1",
        "0.2.3+2",
        "0.2.3+2.a",
        "0.2.3+a",
        "0.2.10",
        "0.10.0",
        "1.0.0",
    };
    // Writing the bound as i + 1 keeps the last step from reading past the array. Neighbours alone
    // are compared.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(ascending[i] + " < " + ascending[i + 1]);
        const auto lower = parse_semantic_version(ascending[i]);
        const auto higher = parse_semantic_version(ascending[i + 1]);
        // Both must have parsed before they are dereferenced below.
        ASSERT_TRUE(lower && higher);
        EXPECT_LT(*lower, *higher);
        EXPECT_GT(*higher, *lower);
        EXPECT_NE(*lower, *higher);
    }
    // Two separate parses of one text, build part included, compare equal.
    EXPECT_EQ(*parse_semantic_version("1.4.0-rc.1+b"), *parse_semantic_version("1.4.0-rc.1+b"));
}

} // namespace semantic_version_test
} // namespace
