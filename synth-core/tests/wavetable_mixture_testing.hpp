// What the wavetable mixture tests share: frames rendered from harmonic
// recipes, random templates, and 113-bit evaluations of a template's series
// and cell tables.
#pragma once

#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include "validated_reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace wavetable_mixture_testing {

using validated_reference::Wide;
namespace wt = synth_core::wavetable;

// One frame of `length` samples: Σ amplitude_k sin(2π k x + phase_k).
struct Partial {
    int harmonic = 1;
    double amplitude = 1.0;
    double phase = 0.0; // turns
};

inline std::vector<float> render(std::size_t length, const std::vector<Partial>& partials,
                                 double offset = 0.0) {
    std::vector<float> frame(length);
    for (std::size_t i = 0; i < length; ++i) {
        const Wide x = Wide(i) / Wide(length);
        Wide v = offset;
        for (const Partial& p : partials) {
            v += p.amplitude * sinq(2 * validated_reference::pi() * (p.harmonic * x + p.phase));
        }
        frame[i] = static_cast<float>(static_cast<double>(v));
    }
    return frame;
}

// A band-limited saw of `harmonics` partials, scaled.
inline std::vector<float> saw(std::size_t length, int harmonics, double scale = 1.0) {
    std::vector<Partial> partials;
    for (int k = 1; k <= harmonics; ++k) {
        partials.push_back({k, scale / k, 0.0});
    }
    return render(length, partials);
}

// Frames of a random template: a few random partials each (some frames
// silent or constant now and then), a random length.
inline std::vector<std::vector<float>> random_frames(std::mt19937_64& rng, std::size_t count,
                                                     std::size_t length) {
    std::vector<std::vector<float>> frames;
    const int top = static_cast<int>((length - 1) / 2);
    for (std::size_t f = 0; f < count; ++f) {
        std::vector<Partial> partials;
        const int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) {
            partials.push_back(
                {1 + static_cast<int>(rng() % static_cast<unsigned>(std::min(top, 12))),
                 validated_reference::uniform(rng, -1.0, 1.0),
                 validated_reference::uniform(rng, 0.0, 1.0)});
        }
        frames.push_back(render(length, partials, (rng() % 3 == 0) ? 0.25 : 0.0));
    }
    return frames;
}

// The non-zero harmonics of a series, for evaluating it quickly.
struct Series {
    std::vector<std::pair<std::size_t, std::complex<double>>> terms; // (harmonic, c)

    explicit Series(std::span<const std::complex<double>> c) {
        for (std::size_t k = 0; k < c.size(); ++k) {
            if (c[k] != std::complex<double>{}) {
                terms.emplace_back(k + 1, c[k]);
            }
        }
    }

    // Σ 2 Re(c_k e^(2πi k θ)).
    Wide operator()(Wide theta) const {
        Wide sum = 0;
        for (const auto& [k, c] : terms) {
            Wide turns = k * theta;
            turns -= floorq(turns);
            const Wide angle = 2 * validated_reference::pi() * turns;
            sum += 2 * (c.real() * cosq(angle) - c.imag() * sinq(angle));
        }
        return sum;
    }
};

inline Wide series_value(std::span<const std::complex<double>> c, Wide theta) {
    return Series(c)(theta);
}

// A cell table's value at phase θ (periodic).
inline Wide cell_value(std::span<const dsp_core::FrameCell> cells, Wide theta) {
    const Wide scaled = (theta - floorq(theta)) * cells.size();
    Wide index = floorq(scaled);
    if (index >= cells.size()) {
        index = cells.size() - 1;
    }
    const Wide u = scaled - index;
    const dsp_core::FrameCell& cell = cells[static_cast<std::size_t>(index)];
    Wide v = 0;
    for (std::size_t m = 8; m-- > 0;) {
        v = v * u + cell.coefficients[m];
    }
    return v;
}

inline Wide absolute(Wide x) {
    return x < 0 ? -x : x;
}

inline std::shared_ptr<const wt::WavetableTemplate>
built(const std::vector<std::vector<float>>& frames) {
    auto t = wt::WavetableTemplate::build(frames);
    EXPECT_TRUE(t.has_value());
    return t ? *t : nullptr;
}

} // namespace wavetable_mixture_testing
