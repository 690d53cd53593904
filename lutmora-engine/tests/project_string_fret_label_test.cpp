// Short labels of string positions as charts print them.
#include "domain_notation.hpp"

#include <lutmora_engine/infra/project/string_fret_label.hpp>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {
namespace project_string_fret_label_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;

TEST(StringFretLabel, NamesMutedOpenAndFrettedStrings) {
    struct Case {
        StringFret position;
        std::string label;
    };
    // An open string is spelled out and not printed as 0, while a muted one is a single letter.
    // Fretted strings give the plain decimal number, up to three digits.
    const Case cases[] = {
        {x, "x"}, {o, "open"}, {f(1), "1"}, {f(12), "12"}, {f(255), "255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(short_label(c.position), c.label);
    }
    // The labels keep the order of the positions, one for each string, and are worded as
    // short_label words them.
    EXPECT_EQ(short_labels({x, f(3), f(2), o, f(1), o}),
              (std::array<std::string, string_count>{"x", "3", "2", "open", "1", "open"}));
}

} // namespace project_string_fret_label_test
} // namespace
