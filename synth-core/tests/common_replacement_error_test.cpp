// Display sentences and debug forms of the track replacement error.
#include <synth_core/synth/common/replacement_error.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace common_replacement_error_test {

using namespace synth_core;
using E = ReplacementError;

// Checks the two texts of a track replacement error: message() gives a sentence, and debug_form()
// gives the alternative's name with its values in parentheses. Each row wraps one alternative in a
// ReplacementError, and the loop passes that same object to both functions. The texts are compared
// as whole strings, so a changed word, number format or order of values fails the test.
TEST(ReplacementError, EveryVariantDisplaysItsSentence) {
    struct Case {
        ReplacementError error;
        // For Mapping and Admission the sentence speaks of the wrapped error's cause and has no
        // prefix for the outer alternative.
        std::string display;
        // Values appear in the order in which they were given, and a wrapped error appears by its
        // own name, as in Mapping(WrongSource). An alternative without values has no parentheses.
        std::string debug;
    };
    // The latencies 100.5 and 100 are exact in binary32, so the expected digits do not depend on
    // rounding; the whole number prints without a decimal point. A new alternative needs a row
    // here for its texts to be checked.
    const std::vector<Case> cases{
        {E{E::IncompatibleEffects{}},
         "source publication has incompatible effects or recording owners", "IncompatibleEffects"},
        {E{E::SourceProgramRefused{}},
         "source program publication or ownership preflight refused the group",
         "SourceProgramRefused"},
        {E{E::Mapping{MappingContinuationError{MappingContinuationError::WrongSource{}}}},
         "mapping continuation belongs to a different installed source", "Mapping(WrongSource)"},
        {E{E::Admission{AdmissionError{AdmissionError::UnsupportedInstrument{}}}},
         "this instrument has no admitted synthesis storage layout",
         "Admission(UnsupportedInstrument)"},
        {E{E::BackgroundWorkers{}}, "replacement background voice workers could not be prepared",
         "BackgroundWorkers"},
        {E{E::InvalidParameters{}}, "invalid replacement latency reservation or tail capacity",
         "InvalidParameters"},
        {E{E::EnabledTooLate{}},
         "track replacement must be enabled before rendering, sounding notes or publishing "
         "telemetry",
         "EnabledTooLate"},
        {E{E::MissingTrack{4}}, "track 4 does not exist", "MissingTrack(4)"},
        {E{E::LatencyAboveCeiling{100.5f, 100.0f}},
         "instrument latency 100.5 exceeds reserved native ceiling 100",
         "LatencyAboveCeiling(100.5, 100)"},
        {E{E::WrongEngine{}}, "replacement belongs to another engine stream", "WrongEngine"},
        {E{E::StaleGeneration{3, 4}}, "track generation differs: expected 3, actual 4",
         "StaleGeneration(3, 4)"},
        {E{E::GenerationExhausted{}}, "track replacement generation is exhausted",
         "GenerationExhausted"},
        {E{E::MpeInputUnsupported{}}, "prepared instrument does not support this track's MPE input",
         "MpeInputUnsupported"},
        {E{E::MissingWorkModel{}},
         "prepared instrument has no graph work model under the active budget", "MissingWorkModel"},
        {E{E::NoFreeTailSlot{}}, "no reserved old-tail slot is available", "NoFreeTailSlot"},
        {E{E::Superseded{}}, "a newer pending replacement superseded this request", "Superseded"},
        {E{E::GroupSize{3, 2}}, "replacement group has 3 tracks; expected 1..=2",
         "GroupSize(3, 2)"},
        {E{E::RepeatedTrack{4}}, "replacement group repeats track 4", "RepeatedTrack(4)"},
        {E{E::IncompatibleRetainedState{}},
         "source publication has incompatible retained effect state", "IncompatibleRetainedState"},
    };
    for (const Case& c : cases) {
        // The debug text differs from row to row, so it is enough to identify a failing one.
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(message(c.error), c.display);
        EXPECT_EQ(debug_form(c.error), c.debug);
    }
}

} // namespace common_replacement_error_test
} // namespace
