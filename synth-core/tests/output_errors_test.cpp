// Every sentence of the recording and observation refusals, by kind.
#include <synth_core/synth/common/observation_error.hpp>
#include <synth_core/synth/output/recording/recording_error.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {
namespace output_errors_test {

using namespace synth_core;
using namespace synth_core::output;

// Callers name Error explicitly because the compiler cannot deduce it from nested braces. The type
// needs nothing more than a message() whose result compares equal to a string.
template <typename Error>
void expect_sentences(const std::vector<std::pair<Error, std::string>>& rows) {
    for (const auto& [error, sentence] : rows) {
        // The sentence doubles as the trace, so a failing row is identified by its expected text.
        // EXPECT_EQ then lets the remaining rows run.
        SCOPED_TRACE(sentence);
        EXPECT_EQ(error.message(), sentence);
    }
}

// The kind alone selects the sentence here, so limits such as 16384 are part of fixed text.
// Comparison is exact, including spacing, and the capacity and invalid-take sentences are also
// expected by the prepared output tests, which must change along with these rows.
TEST(RecordingErrors, PerformanceRecordingSentences) {
    using K = PerformanceRecordingErrorKind;
    expect_sentences<PerformanceRecordingError>({
        {{K::SampleRate}, "recording sample rate must be8..=384kHz"},
        {{K::CapacityExceeded}, "recording capacity exceeds16384 commands"},
        {{K::WriterActive}, "recording writer is still active"},
        {{K::UnreadCommands}, "recording queue has unread commands"},
        {{K::InvalidTake}, "take metadata, frame order or execution order is invalid"},
        {{K::ExplicitGap}, "take contains an explicit recording gap"},
        {{K::PortableLimit}, "take exceeds the portable command/byte limit"},
        {{K::InvalidFile}, "invalid or truncated performance file"},
        {{K::UnsupportedVersion}, "unsupported performance file version"},
        {{K::ReplayRateMismatch}, "replay engine sample rate does not match the take"},
        {{K::ReplayBeyondTake}, "replay block extends beyond the take or exhausts its frame clock"},
        {{K::ReplayNeedsSlots}, "replay block needs more preallocated command slots"},
        {{K::ReplacementRefused},
         "a saved graph replacement was refused; project replay cannot continue"},
        {{K::RenderingStoppedEarly},
         "DSP rendering stopped after a committed frame and command prefix"},
    });
}

// The replacement error either has a sentence of its own or passes on the one from the error it
// carries. The kinds built with of() need no payload, while Scene, Effect and Replacement are
// built together with the error that supplies the text.
TEST(RecordingErrors, ReplacementRecordingShowsItsOwnOrTheWrappedSentence) {
    using K = ReplacementRecordingErrorKind;
    // Both values are exact in a float, so the sentence can be compared literally. They also show
    // the number format: 100.5 keeps its fraction, while 100.0 is printed as 100.
    const ReplacementError replacement{ReplacementError::LatencyAboveCeiling{100.5f, 100.0f}};
    // The performance() row must give the same text as PortableLimit in the test above, which
    // shows that wrapping adds no prefix.
    expect_sentences<ReplacementRecordingError>({
        {ReplacementRecordingError::of(K::SnapshotBudget),
         "replacement snapshot capacity or byte budget is exhausted"},
        {ReplacementRecordingError::of(K::IdentitiesExhausted),
         "replacement recording identities are exhausted"},
        {ReplacementRecordingError::of(K::SampleRateDiffers),
         "replacement recording sample rate differs from the prepared engine"},
        {{K::Scene, SceneError{SceneError::SampleRate{}}}, "scene sample rate must be 8..=384kHz"},
        {{K::Effect, fx_core::EffectGraphError{fx_core::EffectGraphError::Invalid{"no such node"}}},
         "invalid effect graph: no such node"},
        {ReplacementRecordingError::performance(PerformanceRecordingErrorKind::PortableLimit),
         "take exceeds the portable command/byte limit"},
        {{K::Replacement, replacement},
         "instrument latency 100.5 exceeds reserved native ceiling 100"},
    });
}

// Some of these errors carry numbers that must appear in the sentence. The two rates, 44100 and
// 48000, differ so that swapping them would be noticed, and the generation is the largest 64-bit
// unsigned value, which would come out as -1 if it were printed as signed.
TEST(ObservationErrors, EverySentence) {
    using K = ObservationErrorKind;
    // The two probe rows separate the default ProbeError, which means that the instrument has no
    // probes at all, from an unavailable address, whose number 7 has to reach the text.
    expect_sentences<ObservationError>({
        {ObservationError::of(K::InvalidPolicy),
         "observation policy requires 1..=64 packets and 1..=1000000 interval microseconds"},
        {ObservationError::of(K::SampleRate), "observation sample rate must be 8..=384kHz"},
        {ObservationError::rate_mismatch(44100, 48000),
         "observation rate 44100 differs from engine rate 48000"},
        {ObservationError::of(K::IdentitiesExhausted),
         "observation request identities are exhausted"},
        {ObservationError::of(K::SourceStopped), "observation source stopped"},
        {ObservationError::of(K::NothingSelected), "no observation selected"},
        {ObservationError::of(K::TrackUnavailable), "selected audio track is unavailable"},
        {ObservationError::graph_changed(18446744073709551615ULL),
         "audio graph changed to generation 18446744073709551615"},
        {ObservationError::of(K::ClockBackwards), "observation source clock moved backwards"},
        {ObservationError::of(K::ClockStarted), "observation source clock already started"},
        {ObservationError::of(K::UnsafeSample),
         "source rendering did not leave a safely observable sample"},
        {ObservationError::probe(ProbeError{}), "instrument does not support modular probes"},
        {ObservationError::probe(ProbeError{ProbeError::Kind::AddressUnavailable, 7}),
         "graph probe address 7 is unavailable"},
    });
}

} // namespace output_errors_test
} // namespace
