// Test support: GoogleTest printers that show note names and error
// sentences, and checks of a refusal's kind, text and sentence.
#pragma once

#include <harmony_core/note/harmony_error.hpp>
#include <harmony_core/note/note_name.hpp>

#include <gtest/gtest.h>

#include <expected>
#include <ostream>
#include <span>
#include <string>

namespace harmony_core {

inline void PrintTo(PitchClass pc, std::ostream* os) {
    if (index_of(pc) < pitch_class_count) {
        *os << pitch_name(pc);
        return;
    }
    *os << "pitch class " << static_cast<int>(index_of(pc));
}

inline void PrintTo(const HarmonyError& error, std::ostream* os) {
    *os << '"' << error.message() << '"';
}

// `result` is the refusal `expected`, whose display sentence is `sentence`.
template <typename T>
void expect_refusal(const std::expected<T, HarmonyError>& result, const HarmonyError& expected,
                    const std::string& sentence) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), expected);
    EXPECT_EQ(result.error().message(), sentence);
}

// One row of a refusal table: what is read, the error, its display sentence.
struct RefusalCase {
    std::string input;
    HarmonyError expected;
    std::string sentence;
};

// Reads every row's input with `read` and checks its refusal.
template <typename Read>
void expect_refusals(std::span<const RefusalCase> cases, Read read) {
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.input);
        expect_refusal(read(c.input), c.expected, c.sentence);
    }
}

} // namespace harmony_core
