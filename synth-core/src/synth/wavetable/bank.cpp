// The wavetable bank's point read and the mip banks of a template.
#include <synth_core/synth/wavetable/bank.hpp>

#include "synth/wavetable/reconstruction/mixture/enclosure_fft.hpp"

#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace synth_core::wavetable {

namespace {

constexpr std::array<base_core::MessageRow<WavetableBankError>, 2> bank_sentences{{
    {WavetableBankError::NoTables, "a wavetable bank needs a table"},
    {WavetableBankError::TableLength, "a wavetable table's length is not a power of two"},
}};
static_assert(base_core::rows_in_order(bank_sentences));

// One table at phase g in [0, 1]: Catmull-Rom through samples k - 1 … k + 2
// of q = n g, indices masked (so index n wraps to 0).
float read_table(const std::vector<float>& table, double g) noexcept {
    const std::size_t n = table.size();
    const std::size_t mask = n - 1;
    const double q = static_cast<double>(n) * g;
    const double k = std::floor(q);
    const auto f = static_cast<float>(q - k);
    const auto i = static_cast<std::size_t>(k);
    const float xm = table[(i - 1) & mask];
    const float x0 = table[i & mask];
    const float x1 = table[(i + 1) & mask];
    const float x2 = table[(i + 2) & mask];
    return x0 +
           0.5f * f *
               (x1 - xm +
                f * (2.0f * xm - 5.0f * x0 + 4.0f * x1 - x2 + f * (3.0f * (x0 - x1) + x2 - xm)));
}

} // namespace

std::string_view message(WavetableBankError error) noexcept {
    return base_core::sentence_of(error, bank_sentences);
}

std::expected<WavetableBank, WavetableBankError>
WavetableBank::create(std::vector<std::vector<float>> tables) {
    if (tables.empty()) {
        return std::unexpected(WavetableBankError::NoTables);
    }
    for (const std::vector<float>& table : tables) {
        if (!std::has_single_bit(table.size())) {
            return std::unexpected(WavetableBankError::TableLength);
        }
    }
    return WavetableBank(std::move(tables));
}

float WavetableBank::read_morph(double phase, float morph) const noexcept {
    const float m = std::isfinite(morph) ? std::clamp(morph, 0.0f, 1.0f) : 0.0f;
    const std::size_t last = tables_.size() - 1;
    const float p = m * static_cast<float>(last);
    const float i = std::floor(p);
    const auto a = static_cast<std::size_t>(i);
    const std::size_t b = std::min(a + 1, last);
    // A phase that is not finite reads at phase 0 rather than turning NaN
    // into an index.
    double g = std::isfinite(phase) ? std::fmod(phase, 1.0) : 0.0;
    if (g < 0.0) {
        g += 1.0;
    }
    const float ya = read_table(tables_[a], g);
    const float yb = read_table(tables_[b], g);
    return ya + (yb - ya) * (p - i);
}

std::vector<LevelBank> mip_banks(const WavetableTemplate& t) {
    const std::size_t length = std::bit_ceil(t.frame_length());
    const EnclosureFft fft(length);
    const std::span<const MipLevel> levels = t.levels();
    const std::size_t frames = levels.empty() ? 0 : levels.front().frames.size();

    // tables[l][f]. A level that drops only zero harmonics of a frame stands
    // for the series of the level above (the template shares their cells),
    // so only the first level of each series is resynthesised; the others
    // copy its table, which is the same to the bit.
    std::vector<std::vector<std::vector<float>>> tables(levels.size());
    std::vector<std::pair<std::size_t, std::size_t>> distinct;
    for (std::size_t l = 0; l < levels.size(); ++l) {
        LUTMORA_INVARIANT(levels[l].frames.size() == frames, "every level has every frame");
        tables[l].resize(frames);
        for (std::size_t f = 0; f < frames; ++f) {
            if (l == 0 || levels[l].frames[f].table != levels[l - 1].frames[f].table) {
                distinct.emplace_back(l, f);
            }
        }
    }
    // Each distinct table by one task into its own slot: the result does not
    // depend on how the work is shared out.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, distinct.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          std::vector<dsp_core::ComplexBox> spectrum(length);
                          for (std::size_t i = range.begin(); i != range.end(); ++i) {
                              const auto [l, f] = distinct[i];
                              // s(j / L) = Σ_k 2 Re(c_k e^(2πi jk/L)): the Hermitian
                              // spectrum c_k at k and conj(c_k) at L - k, transformed.
                              std::fill(spectrum.begin(), spectrum.end(), dsp_core::ComplexBox{});
                              const std::span<const std::complex<double>> c =
                                  levels[l].frames[f].component.harmonics;
                              for (std::size_t k = 0; k < c.size(); ++k) {
                                  const double re = c[k].real();
                                  const double im = c[k].imag();
                                  spectrum[k + 1] = {{re, re}, {im, im}};
                                  spectrum[length - 1 - k] = {{re, re}, {-im, -im}};
                              }
                              fft.inverse(spectrum);
                              std::vector<float> table(length);
                              for (std::size_t j = 0; j < length; ++j) {
                                  const dsp_core::Enclosure v = spectrum[j].re;
                                  table[j] = static_cast<float>(0.5 * v.lower + 0.5 * v.upper);
                              }
                              tables[l][f] = std::move(table);
                          }
                      });
    for (std::size_t l = 1; l < levels.size(); ++l) {
        for (std::size_t f = 0; f < frames; ++f) {
            if (tables[l][f].empty()) {
                tables[l][f] = tables[l - 1][f];
            }
        }
    }

    std::vector<LevelBank> out;
    out.reserve(levels.size());
    for (std::size_t l = 0; l < levels.size(); ++l) {
        std::expected<WavetableBank, WavetableBankError> bank =
            WavetableBank::create(std::move(tables[l]));
        LUTMORA_INVARIANT(bank.has_value(), "a template's level makes a wavetable bank");
        out.push_back({std::move(*bank), levels[l].harmonics});
    }
    return out;
}

} // namespace synth_core::wavetable
