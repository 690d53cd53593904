// The completion steps of one component over one stable panel: the
// amplitude solve when the Cauchy bound answers and when it declines and the
// majorants are composed, and the reader-polynomial completion of a panel.
// One iteration is one component solve, or one panel.
#include "synth/phase_reconstruction/integration/mixture/reader_polynomial/completion.hpp"
#include "synth/phase_reconstruction/integration/solve/amplitude.hpp"

#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include <dsp_core/cauchy/bounds.hpp>

#include "panel_expansion_testing.hpp"
#include "saw_frame.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {
namespace amplitude_completion_bench {

namespace pr = synth_core::phase_reconstruction;
namespace wt = synth_core::wavetable;
using dsp_core::Enclosure;

using synth_core_bench::saw;

// A steady 440 Hz sample of an eight-partial saw and the expansion of a panel
// of dense interval 10 ([0.25, 0.75] unless given), built as the completion
// builds it.
struct Panel final : pr::ReaderPolynomialGeometry {
    std::shared_ptr<const wt::WavetableTemplate> t =
        *wt::WavetableTemplate::build(std::vector<std::vector<float>>{saw(256, 8)});
    const wt::LevelFrame& frame = t->levels()[0].frames[0];
    std::array<pr::ChannelCoefficients, 4> coefficients{};
    std::array<pr::GeneralTable, 4> tables{};
    pr::MixtureChannels channels = views();
    pr::SharedTaylorBasisCell cell;
    pr::PanelExpansion expansion;

    explicit Panel(double begin = 0.25, double end = 0.75)
        : expansion(panel_expansion_testing::expand(channels, &cell, 10, begin, end)) {}

    pr::MixtureChannels views() {
        coefficients[0][0] = {0.27, 0.27};
        coefficients[0][1] = {440.0 / 48000.0, 440.0 / 48000.0};
        coefficients[1][0] = {0.8, 0.8};
        coefficients[2][0] = {440.0, 440.0};
        coefficients[3][0] = {0.0, 0.0};
        const Enclosure zero{0.0, 0.0};
        return {{pr::ChannelView(coefficients[0], tables[0], 1),
                 pr::ChannelView(coefficients[1], tables[1], 0),
                 pr::ChannelView(coefficients[2], tables[2], 0),
                 pr::ChannelView(coefficients[3], tables[3], 0)},
                {zero, zero, zero, zero}};
    }

    std::optional<pr::CellTable> cell_table(std::uint64_t, std::uint64_t) const noexcept override {
        return pr::CellTable{frame.table->cells, frame.table->cells.size()};
    }
    double cell_error() const noexcept override { return t->reader_polynomial_bound(); }
};

const std::array<pr::FactorRow, 2> weight_rows{pr::FactorRow{{0.0, 0.0}, {0.75, 0.75}, 1},
                                               pr::FactorRow{{0.001, 0.001}, {0.2, 0.2}, 2}};

void BM_AmplitudeSolve(benchmark::State& state) {
    Panel panel;
    pr::AmplitudeComponent component{panel.frame.component.harmonic_count,
                                     panel.frame.component.bounds};
    if (state.range(0) == 1) { // a harmonic count the Cauchy bound refuses
        component.harmonics = dsp_core::cauchy::largest_harmonic + 1;
    }
    const pr::CompletionChannels channels{&panel.channels, &panel.cell};
    for (auto _ : state) {
        dsp_core::PhasePlanCache plan(panel.expansion.channels[0]);
        const pr::TaylorRemainderOutcome remainder = pr::amplitude::taylor_remainder(
            channels, panel.expansion, component, weight_rows, nullptr, plan);
        if (!remainder) {
            state.SkipWithError("the component solve refused");
            break;
        }
        benchmark::DoNotOptimize(remainder);
    }
}
BENCHMARK(BM_AmplitudeSolve)->Arg(0)->Arg(1)->ArgName("majorants");

// A proper part of a dense interval builds its own Taylor basis every time;
// the whole interval reads the sample's shared one, built by its first user
// (here before the loop).
void BM_ReaderPolynomialCompletePanel(benchmark::State& state) {
    const bool whole = state.range(0) == 1;
    Panel panel = whole ? Panel(0.0, 1.0) : Panel();
    const std::array<pr::PolynomialEntry, 1> entries{
        pr::PolynomialEntry{0, 0, {{0.0, 0.0}, {0.75, 0.75}, 0}, {{0.001, 0.001}, {0.2, 0.2}, 1}}};
    const pr::LaneValues tolerances = panel.expansion.integrals.tolerance_shares(2.8e-7);
    const auto complete = [&] {
        pr::PhaseMixtureWork work;
        return pr::reader_polynomial::complete_panel(panel, panel.expansion, entries,
                                                     panel.expansion.integrals, tolerances, 0.0,
                                                     {0.8, 0.8}, work, nullptr);
    };
    if (whole) {
        benchmark::DoNotOptimize(complete());
    }
    for (auto _ : state) {
        const pr::ReaderPolynomialOutcome outcome = complete();
        if (!outcome.admitted()) {
            state.SkipWithError("the panel was not admitted");
            break;
        }
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_ReaderPolynomialCompletePanel)->Arg(0)->Arg(1)->ArgName("shared_basis");

} // namespace amplitude_completion_bench
} // namespace
