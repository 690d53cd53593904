// The Moment20 records and errors: settings, failure names, the work
// counters' debug form, every message and debug form of the source errors,
// and the phase cause of a render fault.
#include <synth_core/synth/common/render_fault.hpp>
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>
#include <synth_core/synth/phase_reconstruction/moment_source_error.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace phase_reconstruction_errors_test {

namespace pr = synth_core::phase_reconstruction;
using pr::DecimationStage;
using pr::MomentSourceError;
using pr::PhaseMixtureFailure;
using pr::ReturnStage;

// A work record with every counter distinct, to see each in its place.
pr::PhaseMixtureWork numbered_work() {
    // From the second counter on, each value is the counter's place in the record, so a swapped or
    // skipped field shows in the text. Two differ: 812 is easy to spot in messages, and
    // 5'000'000'000 takes the eleventh place because it exceeds 4294967295 and would not survive a
    // 32-bit counter.
    pr::PhaseMixtureWork work;
    work.candidate_panels = 812;
    work.stable_panels = 2;
    work.boundary_panels = 3;
    work.component_attempts = 4;
    work.taylor_preparation_failures = 5;
    work.taylor_preflight_refinements = 6;
    work.taylor_completion_attempts = 7;
    work.taylor_completion_failures = 8;
    work.reader_hull_calls = 9;
    work.boundary_admitted_panels = 10;
    work.zero_components = 5'000'000'000;
    work.affine_attempts = 12;
    work.affine_component_attempts = 13;
    work.affine_admitted_intervals = 14;
    work.affine_harmonics = 15;
    work.affine_series_terms = 16;
    work.reader_affine_attempts = 17;
    work.reader_cell_pieces = 18;
    work.reader_cell_boundaries = 19;
    work.reader_affine_admitted_intervals = 20;
    work.reader_polynomial_attempts = 21;
    work.reader_polynomial_component_evaluations = 22;
    work.reader_polynomial_radius_evaluations = 23;
    work.reader_polynomial_admitted_panels = 24;
    work.reader_polynomial_fallbacks = 25;
    work.derivative_anchor_builds = 26;
    work.derivative_anchor_shifts = 27;
    work.derivative_anchor_completion_attempts = 28;
    work.derivative_anchor_fallbacks = 29;
    work.reader_moment_blocks = 30;
    work.reader_moment_cells = 31;
    work.reader_moment_fallbacks = 32;
    return work;
}

// The text is written out by hand and not built from the record, so it checks order, spelling and
// separators independently. The pieces are joined by the compiler, hence the space at the end of
// each. The error rows below embed the same string, so a new counter needs a change here and in
// the record above.
const std::string numbered_work_text =
    "PhaseMixtureWork { candidate_panels: 812, stable_panels: 2, boundary_panels: 3, "
    "component_attempts: 4, taylor_preparation_failures: 5, taylor_preflight_refinements: 6, "
    "taylor_completion_attempts: 7, taylor_completion_failures: 8, reader_hull_calls: 9, "
    "boundary_admitted_panels: 10, zero_components: 5000000000, affine_attempts: 12, "
    "affine_component_attempts: 13, affine_admitted_intervals: 14, affine_harmonics: 15, "
    "affine_series_terms: 16, reader_affine_attempts: 17, reader_cell_pieces: 18, "
    "reader_cell_boundaries: 19, reader_affine_admitted_intervals: 20, "
    "reader_polynomial_attempts: 21, reader_polynomial_component_evaluations: 22, "
    "reader_polynomial_radius_evaluations: 23, reader_polynomial_admitted_panels: 24, "
    "reader_polynomial_fallbacks: 25, derivative_anchor_builds: 26, derivative_anchor_shifts: 27, "
    "derivative_anchor_completion_attempts: 28, derivative_anchor_fallbacks: 29, "
    "reader_moment_blocks: 30, reader_moment_cells: 31, reader_moment_fallbacks: 32 }";

TEST(IntegrationSettings, FixedValuesAndTheProcessorsPackedByte) {
    const pr::IntegrationSettings settings = pr::IntegrationSettings::for_processor();
    // The integrator's tests rest on these numbers. The boundary share is 3.75e-7 * 0.25 =
    // 9.375e-8, and divided among 64 panels it gives 1.46484375e-9 for each. A depth of 32 halves
    // an interval down to a width of 2^-32.
    EXPECT_EQ(settings.tolerance, 3.75e-7);
    EXPECT_EQ(settings.boundary_fraction, 0.25);
    EXPECT_EQ(settings.candidate_budget, 16384u);
    EXPECT_EQ(settings.component_budget, 81920u);
    EXPECT_EQ(settings.boundary_panel_limit, 64u);
    EXPECT_EQ(settings.max_depth, 32u);
    EXPECT_EQ(settings.avx2, dsp_core::cpu::features().avx2);
    // An empty feature set must switch the vector path off on any processor, which shows that the
    // flag follows the argument and not the machine.
    EXPECT_FALSE(pr::IntegrationSettings::for_processor({}).avx2);
}

TEST(PhaseMixtureFailure, WrittenByName) {
    const std::vector<std::pair<PhaseMixtureFailure, std::string>> names{
        {PhaseMixtureFailure::InvalidInterval, "InvalidInterval"},
        {PhaseMixtureFailure::InvalidTrajectory, "InvalidTrajectory"},
        {PhaseMixtureFailure::NonfiniteEnclosure, "NonfiniteEnclosure"},
        {PhaseMixtureFailure::WorkBudgetExceeded, "WorkBudgetExceeded"},
        {PhaseMixtureFailure::ComponentBudgetExceeded, "ComponentBudgetExceeded"},
        {PhaseMixtureFailure::BoundaryBudgetExceeded, "BoundaryBudgetExceeded"},
        {PhaseMixtureFailure::DepthLimit, "DepthLimit"},
        {PhaseMixtureFailure::PrecisionFloor, "PrecisionFloor"},
        {PhaseMixtureFailure::AccuracyNotMet, "AccuracyNotMet"},
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].second);
        // The list index doubles as the expected numeric value, so inserting an enumerator in the
        // middle or reordering them fails here even if the names are still right.
        EXPECT_EQ(static_cast<std::size_t>(names[i].first), i);
        EXPECT_EQ(pr::name(names[i].first), names[i].second);
    }
}

TEST(PhaseMixtureWork, DebugFormListsEveryCounterInOrder) {
    EXPECT_EQ(pr::debug_form(numbered_work()), numbered_work_text);
    EXPECT_EQ(pr::debug_form(pr::WavetableId{7}), "WavetableId(7)");
}

// Each row pairs one error with both of its texts: the sentence meant for a reader and the
// structural form that shows the fields. Two tests walk the same rows, so a new kind of error
// added here is checked alone and inside a render fault.
struct Row {
    const char* name;
    MomentSourceError error;
    std::string message;
    std::string debug;
};

std::vector<Row> source_rows() {
    // One work record serves each row that carries work. The sentences leave the counters out,
    // apart from the integration error, which quotes the 812 candidate panels; the debug forms
    // print the record in full.
    const pr::PhaseMixtureWork work = numbered_work();
    const pr::PhaseReturnFailure halfband{DecimationStage::Halfband2, 3};
    // The rates cover three ways of writing a number: a whole value prints without a decimal point
    // (1411200), a fraction keeps its digits (44100.5), and a small value is spelled out without
    // an exponent (3.75e-7 becomes 0.000000375). The three bounds rows differ in the stage, which
    // is nested text with fields for two of them and a bare name for the output.
    return {
        {"arithmetic",
         {MomentSourceError::UnsupportedArithmetic{}},
         "moment source requires supported IEEE rounding and underflow controls",
         "UnsupportedArithmetic"},
        {"lookup rate",
         {MomentSourceError::LookupRateMismatch{1411200.0, 1536000.0}},
         "moment source requires lookup rate 1411200 Hz, received 1536000 Hz",
         "LookupRateMismatch { expected: 1411200, actual: 1536000 }"},
        {"fractional rate",
         {MomentSourceError::LookupRateMismatch{44100.5, 3.75e-7}},
         "moment source requires lookup rate 44100.5 Hz, received 0.000000375 Hz",
         "LookupRateMismatch { expected: 44100.5, actual: 0.000000375 }"},
        {"integration",
         {MomentSourceError::Integration{{PhaseMixtureFailure::DepthLimit, 5, 0.25, 0.5, work}}},
         "moving wavetable integration DepthLimit at interval 5, [0.25, 0.5] after 812 candidates",
         "Integration(PhaseMixtureIntegrationError { failure: DepthLimit, interval_index: 5, "
         "begin: 0.25, end: 0.5, work: " +
             numbered_work_text + " })"},
        {"prefilter",
         {MomentSourceError::Prefilter{5, work}},
         "nonfinite moment prefilter output at dense interval 5",
         "Prefilter { interval_index: 5, work: " + numbered_work_text + " }"},
        {"return",
         {MomentSourceError::Return{halfband, work}},
         "nonfinite phase return at Halfband2, lane 3",
         "Return { failure: PhaseReturnFailure { stage: Halfband2, lane: 3 }, work: " +
             numbered_work_text + " }"},
        {"bounds of the return",
         {MomentSourceError::Bounds{{ReturnStage::Return{halfband}}, work}},
         "nonfinite moment source bound at Return(PhaseReturnFailure { stage: Halfband2, lane: 3 "
         "})",
         "Bounds { failure: Return(PhaseReturnFailure { stage: Halfband2, lane: 3 }), work: " +
             numbered_work_text + " }"},
        {"bounds of the prefilter",
         {MomentSourceError::Bounds{{ReturnStage::Prefilter{12}}, work}},
         "nonfinite moment source bound at Prefilter { interval_index: 12 }",
         "Bounds { failure: Prefilter { interval_index: 12 }, work: " + numbered_work_text + " }"},
        {"bounds of the output",
         {MomentSourceError::Bounds{{ReturnStage::Output{}}, work}},
         "nonfinite moment source bound at Output",
         "Bounds { failure: Output, work: " + numbered_work_text + " }"},
    };
}

TEST(MomentSourceError, EveryVariantsMessageAndDebugForm) {
    for (const Row& row : source_rows()) {
        // The trace adds the row's name to a failure, since the expectations below are the same
        // two lines for each row.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pr::message(row.error), row.message);
        EXPECT_EQ(pr::debug_form(row.error), row.debug);
    }
}

TEST(MomentSourceError, NumbersAreWrittenInShortestPlainDecimal) {
    // These are limits of the plain form. The smallest subnormal is about 4.94e-324, but the
    // single digit 5 is enough to read the same double back, so it prints as 323 zeros and a 5
    // after the point. 1e20 prints as a 1 and twenty zeros. The empty work record gives the 0
    // candidates at the end.
    const pr::PhaseMixtureIntegrationError extremes{PhaseMixtureFailure::PrecisionFloor,
                                                    31,
                                                    std::numeric_limits<double>::denorm_min(),
                                                    1e20,
                                                    {}};
    EXPECT_EQ(pr::message(extremes),
              "moving wavetable integration PrecisionFloor at interval 31, [0." +
                  std::string(323, '0') + "5, 100000000000000000000] after 0 candidates");
    // The sign is kept, and one third stops at sixteen digits because those already identify the
    // double.
    const MomentSourceError negative{MomentSourceError::LookupRateMismatch{-0.5, 1.0 / 3.0}};
    EXPECT_EQ(pr::message(negative),
              "moment source requires lookup rate -0.5 Hz, received 0.3333333333333333 Hz");
}

TEST(RenderFaultCause, ThePhaseCauseCarriesTheSourceError) {
    using synth_core::RenderFaultCause;
    for (const Row& row : source_rows()) {
        SCOPED_TRACE(row.name);
        const RenderFaultCause cause{RenderFaultCause::Phase{row.error}};
        // The cause passes the source error's sentence on unchanged and adds its own name in the
        // debug form alone, so the texts of the rows can be reused as they are.
        EXPECT_EQ(synth_core::message(cause), row.message);
        EXPECT_EQ(synth_core::debug_form(cause), "Phase(" + row.debug + ")");
    }
    // A whole fault puts the place in front of the cause's sentence: voice 2, then node 9. The
    // empty optional adds nothing to the text.
    const synth_core::InstrumentRenderFault fault{
        2, 9, std::nullopt,
        RenderFaultCause{RenderFaultCause::Phase{
            {MomentSourceError::Return{{DecimationStage::FinalReturn, 0}, {}}}}}};
    EXPECT_EQ(synth_core::message(fault),
              "instrument render failed at voice 2 at node 9: nonfinite phase return at "
              "FinalReturn, lane 0");
}

} // namespace phase_reconstruction_errors_test
