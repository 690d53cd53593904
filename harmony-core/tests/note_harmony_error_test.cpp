// Display sentences of every harmony error kind.
#include <harmony_core/note/harmony_error.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace note_harmony_error_test {

using harmony_core::HarmonyError;
using harmony_core::HarmonyErrorKind;

// Builds an error from each row's kind and text and compares message() with the whole sentence, so
// a change to a prefix, its separator or the text after it fails here.
TEST(HarmonyErrorText, EveryKindShowsItsPrefixAndText) {
    struct Case {
        HarmonyErrorKind kind;
        std::string text;
        std::string expected;
    };
    // The text follows the prefix as it stands, without trimming or quoting. An empty text leaves
    // the prefix with its trailing space, and a text of one space gives two spaces after the
    // colon.
    const Case cases[] = {
        {HarmonyErrorKind::InvalidRoot, "X7", "invalid root: X7"},
        {HarmonyErrorKind::InvalidRoot, "", "invalid root: "},
        {HarmonyErrorKind::InvalidChordName, " ", "invalid chord name:  "},
        {HarmonyErrorKind::UnsupportedQuality, "-7b9", "unsupported chord quality: -7b9"},
        {HarmonyErrorKind::InvalidDegree, "VIII", "invalid degree: VIII"},
        {HarmonyErrorKind::InvalidScale, "bebop", "invalid scale: bebop"},
        {HarmonyErrorKind::InvalidPitch, "above MIDI 127", "invalid pitch: above MIDI 127"},
        {HarmonyErrorKind::InvalidMelodyTargets, "empty", "invalid melody targets: empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((HarmonyError{c.kind, c.text}.message()), c.expected);
    }
}

} // namespace note_harmony_error_test
} // namespace
