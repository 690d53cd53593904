// Display sentences and debug forms of every synthesis error record.
#include <synth_core/synth/common/audio_error.hpp>
#include <synth_core/synth/common/mapping_continuation.hpp>
#include <synth_core/synth/common/probe.hpp>
#include <synth_core/synth/common/render_fault.hpp>
#include <synth_core/synth/common/spectral_frame_error.hpp>
#include <synth_core/synth/engine/errors/moment_bounds.hpp>
#include <synth_core/synth/scene/scene_error.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace engine_errors_test {

using namespace synth_core;
using dsp_core::LimitExceeded;
using dsp_core::ResourceLimits;
using dsp_core::StorageError;
using dsp_core::StorageLayoutError;
using dsp_core::StorageSize;

// Holds the actual and the expected texts as owned strings, so cases built from unrelated error
// types fit in one vector and outlive the temporary errors they came from.
struct Row {
    std::string label;
    std::string display;
    std::string debug;
    std::string expected_display;
    std::string expected_debug;
};

// Renders both texts at once, while the table is being built. The unqualified calls to message and
// debug_form are resolved per error type when the template is instantiated, so a new error type
// needs both overloads before it can appear in a table.
template <class Error>
Row row(std::string label, const Error& error, std::string expected_display,
        std::string expected_debug) {
    // The order here must match the declaration order of Row. Every member is a std::string, so
    // swapping an actual text with an expected one, or display with debug, would still compile.
    // The explicit conversions copy the rendered text into the row.
    return Row{std::move(label), std::string(message(error)), std::string(debug_form(error)),
               std::move(expected_display), std::move(expected_debug)};
}

void check(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        // All tables share the two expectations below, so a failure's own line number cannot tell
        // which case broke. The trace adds the row's label to the failure output.
        SCOPED_TRACE(r.label);
        // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports both
        // texts of a row and the rows after it.
        EXPECT_EQ(r.display, r.expected_display);
        EXPECT_EQ(r.debug, r.expected_debug);
    }
}

// A refusal on bytes alone: 4000 retained plus 96 required is 4096, above the limit of 4064, while
// 3 + 1 = 4 allocations stay within 8. The two tests on AdmissionError below both use it.
const LimitExceeded limit_refusal{StorageSize{96, 1}, StorageSize{4000, 3},
                                  ResourceLimits{4064, 8}};
// Repeats the six numbers of limit_refusal, so the two must be changed together. The text starts
// directly at LimitExceeded: unlike a layout refusal, which prints as Layout(...), a limit inside
// AdmissionError is expected to show no outer variant name.
constexpr const char* limit_debug =
    "LimitExceeded { required: StorageSize { bytes: 96, allocations: 1 }, retained: "
    "StorageSize { bytes: 4000, allocations: 3 }, limits: ResourceLimits { maximum_bytes: "
    "4064, maximum_allocations: 8 } }";

TEST(AdmissionError, EveryVariantDisplaysItsSentence) {
    using E = AdmissionError;
    // A Layout error has two sentences, chosen by the StorageLayoutError inside it. Variants
    // without data print as their bare name in debug form, while UnavailableInstrument carries its
    // number into both texts.
    check({
        row("invalid shape", E{E::Layout{StorageLayoutError::InvalidShape}},
            "synthesis storage does not match a valid construction shape", "Layout(InvalidShape)"),
        row("capacity overflow", E{E::Layout{StorageLayoutError::CapacityOverflow}},
            "synthesis storage exceeds an addressable allocation layout",
            "Layout(CapacityOverflow)"),
        row("limit", E{limit_refusal}, "synthesis memory budget exceeded", limit_debug),
        row("unsupported", E{E::UnsupportedInstrument{}},
            "this instrument has no admitted synthesis storage layout", "UnsupportedInstrument"),
        row("assets", E{E::UnadmittedAssets{}},
            "prepared source payloads have not been admitted to this resource pool",
            "UnadmittedAssets"),
        row("preparation", E{E::UnadmittedPreparation{}},
            "compiled patch and document have not been admitted to this resource pool",
            "UnadmittedPreparation"),
        row("unavailable instrument", E{E::UnavailableInstrument{3}},
            "instrument kind 3 is not available in this build", "UnavailableInstrument(3)"),
    });
}

TEST(AdmissionError, CarriesMemoryBudgetRefusalsOver) {
    // Compares error values instead of texts, so it checks the conversion itself: a storage limit
    // must arrive as the same LimitExceeded record.
    EXPECT_EQ(AdmissionError::from_storage(StorageError::from_limit(limit_refusal)),
              AdmissionError{limit_refusal});
    // The other branch of the conversion: a layout refusal must come back inside
    // AdmissionError::Layout with its reason kept.
    EXPECT_EQ(AdmissionError::from_storage(
                  StorageError::from_layout(StorageLayoutError::CapacityOverflow)),
              AdmissionError{AdmissionError::Layout{StorageLayoutError::CapacityOverflow}});
}

TEST(PreparationError, EveryVariantDisplaysItsSentence) {
    using E = PreparationError;
    // The Admission row shows the wrapping rule: the display is the inner sentence with nothing
    // added, and just the debug form reveals the wrapper. TrackUnsupported{2, 5} takes the input
    // first and the track second, and MemberCounts{16, 0} takes lower before upper; the unequal
    // values expose a swap.
    check({
        row("admission", E{E::Admission{AdmissionError{AdmissionError::UnadmittedAssets{}}}},
            "prepared source payloads have not been admitted to this resource pool",
            "Admission(UnadmittedAssets)"),
        row("out of range", E{E::InputOutOfRange{17}}, "MPE input 17 is outside 0..16",
            "InputOutOfRange(17)"),
        row("duplicated", E{E::InputDuplicated{3}}, "MPE input 3 is configured more than once",
            "InputDuplicated(3)"),
        row("shared", E{E::TrackShared{200}}, "MPE track 200 is shared by multiple zones or inputs",
            "TrackShared(200)"),
        row("unsupported", E{E::TrackUnsupported{2, 5}},
            "MPE input 2 track 5 does not support independent notes and global expression",
            "TrackUnsupported(2, 5)"),
        row("member counts", E{E::MemberCounts{16, 0}},
            "invalid MPE member counts: lower 16, upper 0", "MemberCounts(16, 0)"),
    });
}

TEST(GraphWorkError, EveryVariantDisplaysItsSentence) {
    // The order is dimension, limit, proposed. The proposed 12 lies above the limit of 10,
    // matching the sentence that the budget is already exceeded.
    const GraphWorkViolation violation{WorkDimension::SvfSteps, 10, 12};
    // For ExceedsBudget the display sentence embeds the debug form of the violation, so a change
    // to that debug form alters both expected texts of the first row.
    check({
        row("exceeds", GraphWorkError{GraphWorkError::ExceedsBudget{violation}},
            "current graph work already exceeds the proposed budget: GraphWorkViolation { "
            "dimension: SvfSteps, limit: 10, proposed: 12 }",
            "ExceedsBudget(GraphWorkViolation { dimension: SvfSteps, limit: 10, proposed: 12 })"),
        row("no model", GraphWorkError{GraphWorkError::NoWorkModel{3}},
            "track 3 has no immutable graph work model", "NoWorkModel(3)"),
    });
}

// Samples three enumerators by name; SvfSteps is pinned as well, through the violation text in the
// GraphWorkError test.
TEST(WorkDimension, DebugNamesFollowIndexOrder) {
    EXPECT_EQ(debug_form(WorkDimension::GraphSamples), "GraphSamples");
    EXPECT_EQ(debug_form(WorkDimension::MomentComponentLimit), "MomentComponentLimit");
    EXPECT_EQ(debug_form(WorkDimension::NoiseSteps), "NoiseSteps");
}

TEST(RenderFaultCause, EveryVariantDisplaysItsSentence) {
    using C = RenderFaultCause;
    // Causes with a nested reason are expected as a fixed prefix plus the reason's own display.
    // For a wavetable error that display is just the enumerator name; for a source program refusal
    // it is a full sentence, while the debug form keeps the short name.
    check({
        row("wavetable", C{C::WavetablePreparation{WavetableMixtureError::UnsupportedArithmetic}},
            "wavetable mixture preparation: UnsupportedArithmetic",
            "WavetablePreparation(UnsupportedArithmetic)"),
        row("nonfinite", C{C::NonfiniteSample{}}, "nonfinite instrument source sample",
            "NonfiniteSample"),
        row("overflow", C{C::WorkOverflow{}}, "instrument render work counter overflow",
            "WorkOverflow"),
        row("rejected", C{C::SourceRejected{}}, "instrument source rejected the frame",
            "SourceRejected"),
        row("program capacity", C{C::SourceProgram{SourceProgramRefusal::EventCapacity}},
            "source program refused the block: source program event block exceeds the shared "
            "callback budget",
            "SourceProgram(EventCapacity)"),
        row("program input", C{C::SourceProgram{SourceProgramRefusal::ExternalCommand}},
            "source program refused the block: legacy input attempted to mutate a track "
            "reserved by source programs",
            "SourceProgram(ExternalCommand)"),
        row("program cursor", C{C::SourceProgram{SourceProgramRefusal::CursorCommit}},
            "source program refused the block: source program cursor rejected its applied "
            "prefix",
            "SourceProgram(CursorCommit)"),
    });
}

TEST(WavetableMixtureError, DisplaysAndDebugsAsItsName) {
    // Display and debug are the same word for this enum, so each pair states it once and the loop
    // checks both functions against it. The name doubles as the trace label.
    const std::vector<std::pair<WavetableMixtureError, std::string>> names{
        {WavetableMixtureError::InvalidRate, "InvalidRate"},
        {WavetableMixtureError::UnsupportedArithmetic, "UnsupportedArithmetic"},
        {WavetableMixtureError::HarmonicPreparation, "HarmonicPreparation"},
        {WavetableMixtureError::TaylorPreparation, "TaylorPreparation"},
        {WavetableMixtureError::ReaderPreparation, "ReaderPreparation"},
        {WavetableMixtureError::NonfiniteBounds, "NonfiniteBounds"},
    };
    for (const auto& [error, name] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(message(error), name);
        EXPECT_EQ(debug_form(error), name);
    }
}

TEST(InstrumentRenderFault, NamesWhatIsKnownBeforeTheCause) {
    const RenderFaultCause nonfinite{RenderFaultCause::NonfiniteSample{}};
    // The initialisers run voice, node, lane, cause, and an empty one means the position is
    // unknown. The display leaves unknown positions out, whereas the debug form prints None for
    // them. Node 4000000000 is above 2147483647, the signed 32-bit maximum, so passing it through
    // a signed 32-bit integer would print a negative number.
    check({
        row("nothing known", InstrumentRenderFault{{}, {}, {}, nonfinite},
            "instrument render failed: nonfinite instrument source sample",
            "InstrumentRenderFault { voice: None, node: None, lane: None, cause: "
            "NonfiniteSample }"),
        row("voice, node and lane", InstrumentRenderFault{3, 17, 1, nonfinite},
            "instrument render failed at voice 3 at node 17 at lane 1: nonfinite instrument "
            "source sample",
            "InstrumentRenderFault { voice: Some(3), node: Some(17), lane: Some(1), cause: "
            "NonfiniteSample }"),
        row("node only",
            InstrumentRenderFault{
                {}, 4000000000u, {}, RenderFaultCause{RenderFaultCause::WorkOverflow{}}},
            "instrument render failed at node 4000000000: instrument render work counter "
            "overflow",
            "InstrumentRenderFault { voice: None, node: Some(4000000000), lane: None, cause: "
            "WorkOverflow }"),
    });
}

TEST(SceneError, EveryVariantDisplaysItsSentence) {
    using E = SceneError;
    // The message wording and the numeric value belong to the platform, so the expected Io texts
    // are built from this code instead of being written out. std::make_error_code on std::errc
    // yields the generic category, which is why that name can be a literal.
    const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
    // Nested two levels deep for the Synth row: SynthError contributes the "invalid musical time:
    // " prefix, SceneError contributes nothing to the display, and the debug form shows both
    // wrappers around the quoted sentence.
    const SynthError tempo{SynthError::MusicalTime{MusicalTimeError::TempoOutOfRange}};
    // The description contains quotation marks on purpose: the display must pass them through
    // unchanged, while the debug form must escape them with backslashes. The Io row shows the
    // system message without a prefix, and its debug text inserts that message unescaped, so it
    // relies on the message having no characters that need escaping.
    check({
        row("rate", E{E::SampleRate{}}, "scene sample rate must be 8..=384kHz", "SampleRate"),
        row("limit", E{E::Limit{}}, "scene exceeds its bounded document/assets/notes limit",
            "Limit"),
        row("noncanonical", E{E::Noncanonical{}}, "invalid or noncanonical scene file",
            "Noncanonical"),
        row("unsupported", E{E::Unsupported{}},
            "unsupported scene schema or engine/work-model contract", "Unsupported"),
        row("resolver", E{E::StreamedAssetNeedsResolver{}},
            "streamed scene asset requires an explicit resolver", "StreamedAssetNeedsResolver"),
        row("mismatch", E{E::ExternalAssetMismatch{}},
            "external scene asset content differs from its saved reference",
            "ExternalAssetMismatch"),
        row("piano streaming", E{E::PianoStreamingUnsupported{}},
            "scene source requires piano-streaming support", "PianoStreamingUnsupported"),
        row("description", E{E::InvalidDescription{"track \"7\" is missing"}},
            "invalid scene description: track \"7\" is missing",
            "InvalidDescription(\"track \\\"7\\\" is missing\")"),
        row("synth", E{E::Synth{tempo}},
            "invalid musical time: tempo must be finite and in (0, 1000000] BPM",
            "Synth(MusicalTime(\"tempo must be finite and in (0, 1000000] BPM\"))"),
        row("io", E{E::Io{missing}}, missing.message(),
            "Io(ErrorCode { category: \"generic\", value: " + std::to_string(missing.value()) +
                ", message: \"" + missing.message() + "\" })"),
    });
}

TEST(SynthError, MusicalTimeAddsItsPrefixAndTheRestDisplayAsWrapped) {
    using E = SynthError;
    // Musical time prints its sentence, not its enumerator name, inside the debug form. The
    // preparation, graph work and admission rows repeat wording pinned in the tests of those error
    // types, so rewording one of those sentences means editing both places. Track 0 checks that a
    // zero index is still printed.
    check({
        row("position", E{E::MusicalTime{MusicalTimeError::PositionOutOfRange}},
            "invalid musical time: quarter-note position outside the supported finite range",
            "MusicalTime(\"quarter-note position outside the supported finite range\")"),
        row("effect graph",
            E{E::EffectGraph{fx_core::EffectGraphError{fx_core::EffectGraphError::Invalid{"x"}}}},
            "invalid effect graph: x", "EffectGraph(Invalid(\"x\"))"),
        row("preparation", E{E::Preparation{PreparationError{PreparationError::TrackShared{4}}}},
            "MPE track 4 is shared by multiple zones or inputs", "Preparation(TrackShared(4))"),
        row("graph work", E{E::GraphWork{GraphWorkError{GraphWorkError::NoWorkModel{0}}}},
            "track 0 has no immutable graph work model", "GraphWork(NoWorkModel(0))"),
        row("replacement",
            E{E::Replacement{ReplacementError{ReplacementError::InvalidParameters{}}}},
            "invalid replacement latency reservation or tail capacity",
            "Replacement(InvalidParameters)"),
        row("admission",
            E{E::Admission{
                AdmissionError{AdmissionError::Layout{StorageLayoutError::CapacityOverflow}}}},
            "synthesis storage exceeds an addressable allocation layout",
            "Admission(Layout(CapacityOverflow))"),
    });
}

TEST(AudioError, EveryVariantDisplaysItsSentence) {
    using E = AudioError;
    // As with the scene errors, the system's own message and value feed the expected strings, so
    // the test does not depend on one platform's wording.
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    // Here the system message does get an "io error: " prefix, unlike the Io variant of
    // SceneError. AllocationFailed prints with named fields in braces, where the single-value
    // variants use parentheses.
    check({
        row("io", E{E::IoError{denied}}, "io error: " + denied.message(),
            "IoError(ErrorCode { category: \"generic\", value: " + std::to_string(denied.value()) +
                ", message: \"" + denied.message() + "\" })"),
        row("decode", E{E::DecodeError{"truncated chunk"}}, "decode failed: truncated chunk",
            "DecodeError(\"truncated chunk\")"),
        row("encode", E{E::EncodeError{"disk full"}}, "encode failed: disk full",
            "EncodeError(\"disk full\")"),
        row("rate", E{E::UnsupportedSampleRate{12345}}, "unsupported sample rate: 12345",
            "UnsupportedSampleRate(12345)"),
        row("input", E{E::InvalidInput{"no layers"}}, "invalid input: no layers",
            "InvalidInput(\"no layers\")"),
        row("allocation", E{E::AllocationFailed{"piano layers", 1048576}},
            "audio allocation failed for piano layers (1048576 bytes requested)",
            "AllocationFailed { context: \"piano layers\", requested_bytes: 1048576 }"),
        row("backend", E{E::BackendUnavailable{"no device"}}, "backend unavailable: no device",
            "BackendUnavailable(\"no device\")"),
    });
}

TEST(SpectralFrameError, BothFormsDisplayTheirSentence) {
    using E = SpectralFrameError;
    // Value takes the quantity, then the frame, then the partial. The quantity is spliced into the
    // sentence, so "amplitude" yields "invalid spectral amplitude", and the differing 3 and 17
    // would reveal exchanged indices.
    check({
        row("shape", E{E::Shape{"expected 32 partials"}},
            "invalid spectral frame shape: expected 32 partials",
            "Shape(\"expected 32 partials\")"),
        row("value", E{E::Value{"amplitude", 3, 17}},
            "invalid spectral amplitude at frame 3, partial 17",
            "Value { quantity: \"amplitude\", frame: 3, partial: 17 }"),
    });
}

TEST(ProbeError, EveryVariantDisplaysItsSentence) {
    using K = ProbeError::Kind;
    // One record with a kind and an address, unlike the errors above that have a type for each
    // variant. Rows that omit the address leave it at its default, and the expected debug text
    // shows an address just for AddressUnavailable.
    check({
        row("unsupported", ProbeError{K::Unsupported}, "instrument does not support modular probes",
            "Unsupported"),
        row("selection", ProbeError{K::EmptySelection},
            "select at least one graph signal or parameter", "EmptySelection"),
        row("address", ProbeError{K::AddressUnavailable, 7}, "graph probe address 7 is unavailable",
            "AddressUnavailable(7)"),
        row("voice", ProbeError{K::VoiceNotAudible}, "selected voice is not audible",
            "VoiceNotAudible"),
        row("note", ProbeError{K::NoteNotRendered}, "selected note has not rendered yet",
            "NoteNotRendered"),
        row("activations", ProbeError{K::ActivationsExhausted},
            "voice activation identities are exhausted", "ActivationsExhausted"),
    });
}

TEST(MappingContinuationError, EveryVariantDisplaysItsSentence) {
    using E = MappingContinuationError;
    // Two different errors share the name UnsupportedInstrument here. The one from AdmissionError
    // arrives inside Resource and keeps its storage sentence; the continuation's own variant has a
    // sentence about modular instruments. The Resource(...) wrapper tells them apart in debug
    // form.
    check({
        row("resource", E{E::Resource{AdmissionError{AdmissionError::UnsupportedInstrument{}}}},
            "this instrument has no admitted synthesis storage layout",
            "Resource(UnsupportedInstrument)"),
        row("instrument", E{E::UnsupportedInstrument{}},
            "mapping continuation requires a modular instrument", "UnsupportedInstrument"),
        row("topology", E{E::IncompatibleTopology{}},
            "mapping continuation requires the same DSP topology", "IncompatibleTopology"),
        row("source", E{E::WrongSource{}},
            "mapping continuation belongs to a different installed source", "WrongSource"),
        row("runtime", E{E::IncompatibleRuntime{}},
            "mapping continuation has an incompatible runtime owner or layout",
            "IncompatibleRuntime"),
        row("controls", E{E::InvalidControls{}},
            "mapping continuation contains invalid authored control updates", "InvalidControls"),
    });
}

} // namespace engine_errors_test
} // namespace

namespace {
namespace engine_errors_test {

using namespace synth_core;

// The expected result is the larger of lo * scale and hi * scale, moved up to the next double so
// that rounding in the product cannot leave the bound too low. When no finite bound can be given,
// infinity is expected.
TEST(ScaledPairUpperBound, RoundsTheLargerProductUp) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string label;
        // The pair need not be ordered: the negative zero case passes lo = -0.0 with hi = -1.0.
        double lo;
        double hi;
        double scale;
        double expected;
    };
    // With -3 and 2, scale 0.5 gives -1.5 and 1, so the bound sits just above 1; scale -1 gives 3
    // and -2, so the lower end now decides. Either zero steps up to the smallest subnormal. A NaN
    // input must give infinity, not the finite product of the other end, and 0 times infinity is
    // itself NaN.
    const std::vector<Case> cases{
        {"larger of the two", -3.0, 2.0, 0.5, std::nextafter(1.0, inf)},
        {"negative scale flips", -3.0, 2.0, -1.0, std::nextafter(3.0, inf)},
        {"zero", 0.0, 0.0, 7.0, std::numeric_limits<double>::denorm_min()},
        {"negative zero", -0.0, -1.0, 1.0, std::numeric_limits<double>::denorm_min()},
        {"infinite", 1.0, inf, 1.0, inf},
        {"not a number", nan, 1.0, 1.0, inf},
        {"zero times infinity", 0.0, 1.0, inf, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Exact comparison matters: EXPECT_DOUBLE_EQ accepts a difference of up to four units in
        // the last place and would hide a missing one-step rounding. Infinity also compares equal
        // to itself here.
        EXPECT_EQ(scaled_pair_upper_bound(c.lo, c.hi, c.scale), c.expected);
    }
}

// The first case has thirds and fifths that binary doubles cannot hold exactly, so it is compared
// with a small tolerance. The two after it have exact results and use strict equality.
TEST(CubicMoment, FollowsItsFormula) {
    // 2·2·(1·3 + (1·4·2 + 1·3)/3 + 1·4·2/5) = 4·(3 + 11/3 + 8/5)
    EXPECT_DOUBLE_EQ(cubic_moment(1.0, 1.0, 1.0, 1.0, 2.0, 3.0, 4.0),
                     4.0 * (3.0 + 11.0 / 3.0 + 8.0 / 5.0));
    // With the second to fourth arguments zero, just the leading product remains: 2 · 0.5 · (5 ·
    // 2) = 10. The last argument, 9, must have no effect because it multiplies zeros.
    EXPECT_EQ(cubic_moment(5.0, 0.0, 0.0, 0.0, 0.5, 2.0, 9.0), 10.0);
    // The fifth argument is a factor of the whole result, so zero there must give exactly 0
    // whatever the other values are.
    EXPECT_EQ(cubic_moment(1.0, 2.0, 3.0, 4.0, 0.0, 1.0, 1.0), 0.0);
}

} // namespace engine_errors_test
} // namespace
