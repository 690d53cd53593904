// The affine carrier of a stable sample over 32 dense intervals, through the
// moment bank's affine reader and through the carrier's own harmonic series
// (a geometry whose reader declines), and the wavetable bank's point read.
// One iteration is one sample, or one read.
#include "synth/phase_reconstruction/integration/affine/carrier.hpp"
#include "synth/phase_reconstruction/trajectory/error_bounds.hpp"

#include <synth_core/synth/wavetable/bank.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/carrier_geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>

#include "saw_frame.hpp"
#include "smoke.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {
namespace affine_carrier_bench {

namespace pr = synth_core::phase_reconstruction;
namespace wt = synth_core::wavetable;

using synth_core_bench::saw;

// The bank's services with its own reader declined.
class SeriesOnly final : public pr::StableMixtureGeometry {
public:
    // Keeps only a pointer to the bank, so the bank must outlive this object; the benchmark
    // declares it first.
    explicit SeriesOnly(const wt::MomentBankGeometry& bank) : bank_(&bank) {}
    std::optional<pr::StableClassification> classify(double p, double f) const noexcept override {
        return bank_->classify(p, f);
    }
    std::optional<double> segment(double p, double f, double a, double b,
                                  double c) const noexcept override {
        return bank_->segment(p, f, a, b, c);
    }
    double geometry_bound() const noexcept override { return bank_->geometry_bound(); }
    // Declines every request whatever its arguments, which leaves the carrier to its own harmonic
    // series. The other three services still answer from the bank, so the two benchmark cases
    // differ only in how the cells are read.
    pr::CarrierOutcome affine_cells(double, bool, const pr::CarrierRecord&, std::uint64_t,
                                    std::uint64_t, double,
                                    pr::PhaseMixtureWork&) const noexcept override {
        return {pr::CarrierOutcome::NotApplicable{}};
    }

private:
    const wt::MomentBankGeometry* bank_;
};

void BM_AffineCarrier(benchmark::State& state) {
    const auto t = wt::WavetableTemplate::build(std::vector<std::vector<float>>{saw(256, 8)});
    const auto geometry = wt::MixtureGeometry::prepare(*t, 32.0 * 48000.0);
    auto plan = wt::MixturePlan::bind_rate(*geometry, std::nullopt);
    const wt::MomentBankGeometry bank(*plan);
    const SeriesOnly series(bank);
    pr::MixtureTrajectory trajectory;
    trajectory.constant_increment = true;
    trajectory.increment = 440.0 / 48000.0;
    // The phase advances by exactly `increment` from point to point, as `constant_increment`
    // promises. Point 9 sits at 0.2; with a step of 440 / 48000 ≈ 0.00917, point 0 is at about
    // 0.1175 and point 19 at about 0.2917, so no point crosses a whole cycle.
    for (std::size_t k = 0; k < 20; ++k) {
        trajectory.points[k] = {0.2 + trajectory.increment * (static_cast<double>(k) - 9.0), 0.0,
                                0.8, 0.0, 440.0};
    }
    const auto controls =
        pr::controls::validated_controls(*pr::trajectory::error_bounds(trajectory));
    for (auto _ : state) {
        // The context takes the controls and values by pointer, so each iteration gets its own
        // copy and zeroed values, and nothing left in them by one sample can shorten the next.
        pr::ValidatedControls c = *controls;
        pr::ValueTable values{};
        // The cast gives both branches a common base pointer type; without it the conditional
        // would mix two unrelated classes.
        const pr::PanelContext context{
            state.range(0) == 0 ? static_cast<const pr::StableMixtureGeometry*>(&bank) : &series,
            &c, &values, pr::IntegrationSettings::for_processor()};
        pr::PhaseMixtureWork work;
        const pr::CarrierOutcome outcome =
            pr::affine::carrier_enclosure(context, trajectory, 0, 32, work);
        if (!outcome.admitted()) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("the stable sample was not admitted");
            break;
        }
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_AffineCarrier)->Arg(0)->Arg(1)->ArgName("own_series");

void BM_WavetableReadMorph(benchmark::State& state) {
    std::vector<std::vector<float>> tables;
    // 256 tables; four in a smoke run.
    const int count = lutmora_bench::smoke_or(4, 256);
    for (int f = 0; f < count; ++f) {
        // Integer division gives each run of four tables the same partial count: tables 0 to 3
        // have 1 and tables 252 to 255 have 64. In a smoke run all four have 1.
        tables.push_back(saw(2048, 1 + f / 4));
    }
    const auto bank = wt::WavetableBank::create(std::move(tables));
    double phase = 0.0;
    float morph = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bank->read_morph(phase, morph));
        // The phase is never wrapped here, so after about 110 reads the bank is handed phases
        // above 1.
        phase += 0.0091666;
        morph += 0.0001f;
        // The morph position sweeps from 0 to 1 in about 10,000 reads, then starts again at 0, so
        // a long run visits the whole bank.
        if (morph > 1.0f) {
            morph = 0.0f;
        }
    }
}
BENCHMARK(BM_WavetableReadMorph);

} // namespace affine_carrier_bench
} // namespace
