// One shape against its voicing intent under the document's instrument.
#include <lutmora_engine/domain/document/document.hpp>

#include "domain_notation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
namespace document_shape_validation_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using harmony_core::PitchClass;

// Checks whether one shape satisfies its voicing intent on an instrument with a given capo. Each
// row names a shape, a change to a default intent and the expected text, and check_cases builds a
// fresh document and intent for it before validating. The first table covers targets, hands, frets
// and pins; the second covers the notes that sound, the bass and the melody. Some rows break more
// than one rule, so their text also fixes which check reports first.
struct Case {
    std::string name;
    std::uint8_t capo;
    Shape shape;
    // Edits a default intent in place, so a row states only what differs from it.
    std::function<void(VoicingIntent&)> intent;
    std::string outcome;
};

// Rows without a change need a real function here, since calling an empty std::function throws.
void no_change(VoicingIntent&) {}

void check_cases(std::span<const Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that no capo or target carries over to the next.
        Document d;
        d.capo = c.capo;
        VoicingIntent intent;
        c.intent(intent);
        EXPECT_EQ(outcome(c.shape.validate_with_intent(d, intent)), c.outcome);
    }
}

// Sounds C, E, G, C, E with C lowest and the open E, MIDI 64, on top.
const Frets c_major{x, f(3), f(2), o, f(1), o};
const Frets rest{x, x, x, x, x, x};

Shape with_hand(Shape s, AuthoredFingering hand) {
    s.authored_fingering = std::move(hand);
    return s;
}

// Strings count from 0 at the lowest. The other strings get no finger, so a hand may be partial
// and still fit.
AuthoredFingering finger_on_string(std::size_t string, Finger finger) {
    AuthoredFingering hand;
    hand.fingers[string] = finger;
    return hand;
}

TEST(ShapeValidateWithIntent, TargetsHandsAndFrets) {
    // The intent is checked before the symbol: Hm is unreadable too, yet the intent's message
    // wins. In the C shape string 3 is open and cannot carry a finger, while string 1 is held at
    // fret 3 and can. Capo 5 leaves 24 − 5 = 19 frets; 40 + 5 + 19 = 64 is the E of the material.
    // An open string is written o, so a fret numbered 0 is refused. A pin can also hold a string
    // muted.
    const Case cases[] = {
        {"C major for C", 0, shape("C", c_major), no_change, "ok"},
        {"the intent's own check first", 0, shape("Hm", c_major),
         [](VoicingIntent& i) { i.min_strings = 0; }, "Invalid voicing intent"},
        {"a hand without frets", 0,
         with_hand(Shape{"C", std::nullopt, std::nullopt}, AuthoredFingering{}), no_change,
         "An authored hand needs concrete string positions"},
        {"a hand that disagrees with the frets", 0,
         with_hand(shape("C", c_major), finger_on_string(3, Finger::index)), no_change,
         "The authored hand disagrees with its string positions: FingerOnOpenString { string: 3 "
         "}"},
        {"a hand that fits", 0, with_hand(shape("C", c_major), finger_on_string(1, Finger::ring)),
         no_change, "ok"},
        {"an unparsable symbol", 0, shape("Cxyz", c_major), no_change,
         "unsupported chord quality: xyz"},
        {"neither symbol, frets nor material", 0, Shape{}, no_change,
         "A shape needs notes or a harmonic target"},
        {"material without frets", 0, Shape{},
         [](VoicingIntent& i) {
             // Material alone is target enough, even while there are no frets to compare it with.
             i.material = {PitchClass::C, PitchClass::G};
         },
         "ok"},
        {"a symbol without frets waits for the search", 0, Shape{"Cmaj7", std::nullopt, {}},
         no_change, "ok"},
        {"capo 5 accepts fret 19", 5, shape("", {f(19), x, x, x, x, x}),
         [](VoicingIntent& i) { i.material = {PitchClass::E}; }, "ok"},
        {"capo 5 refuses fret 20", 5, shape("", {f(20), x, x, x, x, x}),
         [](VoicingIntent& i) { i.material = {PitchClass::E}; },
         "A shape contains an unplayable fret"},
        {"fret zero is never valid", 0, shape("C", {x, f(3), f(2), f(0), f(1), o}), no_change,
         "A shape contains an unplayable fret"},
        {"a pin that moved", 0, shape("C", c_major), [](VoicingIntent& i) { i.fixed[1] = f(5); },
         "The shape does not preserve its pinned strings"},
        {"a pin that holds", 0, shape("C", c_major), [](VoicingIntent& i) { i.fixed[0] = x; },
         "ok"},
    };
    check_cases(cases);
}

TEST(ShapeValidateWithIntent, NotesBassAndMelody) {
    // String 0 at fret 2 gives 42, an F# below the C at 48, so the written slash bass is met.
    const Frets c_over_fs{f(2), f(3), f(2), o, f(1), o}; // F# lowest
    // String 2 at fret 4 gives 54, an F# above the C at 48, so the bass is C and the F# is an
    // inner note.
    const Frets fs_inside{x, f(3), f(4), o, f(1), o};    // F# on the D string
    // A slash bass or melody note outside the chord is allowed only in its own place, lowest or
    // highest; elsewhere it counts as unrequested, and that is reported before the wrong bass.
    // Without any F#, C/F# fails on the bass and not as an omitted note. An omitted interval must
    // stay silent: with 7 omitted, a sounding G is refused. top_midi fixes the octave too, so 76
    // is refused although it is an E like the 64 on top. A pinned note is allowed even outside the
    // chord, as the F# on string 5 shows.
    const Case cases[] = {
        {"a muted rest without a target passes", 0, shape("", rest), no_change, "ok"},
        {"a muted rest for C omits a note", 0, shape("C", rest), no_change,
         "The saved shape omits a required note"},
        {"an added note", 0, shape("C", {x, f(3), f(2), o, f(1), f(2)}), no_change,
         "The saved shape adds an unrequested note"},
        {"an omitted fifth is allowed", 0, shape("C", {x, f(3), f(2), x, f(1), x}),
         [](VoicingIntent& i) { i.omitted_intervals = {7}; }, "ok"},
        {"the fifth is required without the omission", 0, shape("C", {x, f(3), f(2), x, f(1), x}),
         no_change, "The saved shape omits a required note"},
        {"an omitted interval that sounds", 0, shape("C", c_major),
         [](VoicingIntent& i) { i.omitted_intervals = {7}; },
         "The saved shape adds an unrequested note"},
        {"C/F# with F# lowest", 0, shape("C/F#", c_over_fs), no_change, "ok"},
        {"C/F# with F# inside", 0, shape("C/F#", fs_inside), no_change,
         "The saved shape adds an unrequested note"},
        {"C/F# without the F#", 0, shape("C/F#", c_major), no_change,
         "The realized bass does not match the authored bass"},
        {"the intent's bass wins over the slash", 0, shape("C/F#", {f(3), f(3), f(2), o, f(1), o}),
         [](VoicingIntent& i) { i.bass = PitchClass::G; }, "ok"},
        {"a bass target that does not sound low", 0, shape("C", c_major),
         [](VoicingIntent& i) { i.bass = PitchClass::E; },
         "The realized bass does not match the authored bass"},
        {"a melody outside the chord on top", 0, shape("C", {x, f(3), f(2), o, f(1), f(2)}),
         [](VoicingIntent& i) { i.top = PitchClass::Fs; }, "ok"},
        {"a melody outside the chord below the top", 0, shape("C", {x, f(3), f(4), o, f(1), o}),
         [](VoicingIntent& i) { i.top = PitchClass::Fs; },
         "The saved shape adds an unrequested note"},
        {"a melody target that is not the highest note", 0, shape("C", c_major),
         [](VoicingIntent& i) { i.top = PitchClass::C; },
         "The realized highest note does not match the melody target"},
        {"a melody octave that matches", 0, shape("C", c_major),
         [](VoicingIntent& i) { i.top_midi = 64; }, "ok"},
        {"a melody octave that does not", 0, shape("C", c_major),
         [](VoicingIntent& i) { i.top_midi = 76; },
         "The realized highest note does not match the melody target"},
        {"a melody on a rest", 0, shape("", rest), [](VoicingIntent& i) { i.top = PitchClass::E; },
         "The realized highest note does not match the melody target"},
        {"material without a symbol", 0, shape("", {x, x, o, o, x, x}),
         [](VoicingIntent& i) {
             // The open D and G strings sound just these two classes, so nothing is missing and
             // nothing is added.
             i.material = {PitchClass::D, PitchClass::G};
         },
         "ok"},
        {"a note outside the material", 0, shape("", {x, o, o, o, x, x}),
         [](VoicingIntent& i) {
             // The open A string sounds as well, and A is not in the material.
             i.material = {PitchClass::D, PitchClass::G};
         },
         "The saved shape adds an unrequested note"},
        {"a pinned note outside the chord", 0, shape("C", {x, f(3), f(2), o, f(1), f(2)}),
         [](VoicingIntent& i) { i.fixed[5] = f(2); }, "ok"},
    };
    check_cases(cases);
}

} // namespace document_shape_validation_test
} // namespace
