// The affine reader of a dense interval: one component over a table of 512
// cells, its phase segment crossing 1 cell or 64 cells, read with
// acceleration (moment-tree blocks and quadrature cell moments) and without
// (every cell by the Gauss rows). One iteration is one read.
#include <synth_core/synth/phase_reconstruction/affine_reader.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {
namespace affine_reader_bench {

namespace pr = synth_core::phase_reconstruction;

constexpr std::size_t table_cells = 512;

struct Component {
    std::vector<dsp_core::FrameCell> cells;
    dsp_core::MomentTree tree;
    pr::WeightedCellData weighted;

    // A two-harmonic wave, each cell its degree-7 Taylor polynomial at the
    // cell start.
    Component() : cells(table_cells) {
        constexpr double two_pi = 6.283185307179586;
        const double h = 1.0 / static_cast<double>(table_cells);
        double value = 0.0;
        double slope = 0.0;
        for (std::size_t k = 0; k < table_cells; ++k) {
            const double x = static_cast<double>(k) * h;
            double factorial = 1.0;
            double v = 0.0;
            double s = 0.0;
            for (std::size_t m = 0; m < 8; ++m) {
                if (m > 0) {
                    factorial *= static_cast<double>(m);
                }
                double term = 0.0;
                for (int harmonic = 1; harmonic <= 2; ++harmonic) {
                    const double w = two_pi * harmonic;
                    term += std::pow(w * h, static_cast<double>(m)) *
                            std::sin(w * x + static_cast<double>(m) * two_pi / 4) / harmonic;
                }
                cells[k].coefficients[m] = term / factorial;
                v += std::abs(cells[k].coefficients[m]);
                s += static_cast<double>(m) * std::abs(cells[k].coefficients[m]);
            }
            value = std::max(value, v);
            slope = std::max(slope, s);
        }
        weighted = {value * 1.000001, slope * 1.000001};
        tree = *dsp_core::moment_tree::build(cells);
    }
};

void BM_AffineReaderMoments(benchmark::State& state) {
    static const Component component;
    const auto crossed = static_cast<double>(state.range(0));
    const bool accelerate = state.range(1) != 0;
    const std::array<std::optional<pr::AffineReaderComponent>, pr::reader_components> components{
        pr::AffineReaderComponent{
            component.cells, &component.tree, &component.weighted, {0.5, 0.5}}};
    const double advance = (crossed - 0.5) / static_cast<double>(table_cells);
    const bool vector = dsp_core::cpu::features().avx2;
    pr::GaussRowsCell rows;
    pr::PhaseMixtureWork work;
    for (auto _ : state) {
        work = {};
        benchmark::DoNotOptimize(pr::affine_reader::read_moments(
            rows, components, 100.25 / static_cast<double>(table_cells), advance, 3, vector, work,
            accelerate));
    }
    state.counters["pieces"] = work.reader_cell_pieces;
    state.counters["blocks"] = work.reader_moment_blocks;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AffineReaderMoments)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({64, 0})
    ->Args({64, 1})
    ->ArgNames({"cells", "accelerate"});

} // namespace affine_reader_bench
} // namespace
