// The spectra the two noise forms give, measured: the response of each to
// an impulse, 2^20 frames at 48 kHz, evaluated at chosen frequencies by the
// Goertzel recursion, against the pink law −3.0103 × log2(f / 1000) dB.
#include <synth_core/synth/noise/shelves/tilt.hpp>
#include <synth_core/synth/noise/spectrum/physical.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

namespace noise_spectrum_response_test {
namespace {

using namespace synth_core;

constexpr double rate = 48000.0;
constexpr std::size_t frames = std::size_t{1} << 20;

template <class Form>
std::vector<double> impulse_response(Form& form) {
    std::vector<double> response(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        response[n] = form.process(n == 0 ? 1.0f : 0.0f);
    }
    return response;
}

// |Σ h[n] e^(−iωn)| in dB at `hz`, by the Goertzel recursion.
double level_db(const std::vector<double>& h, double hz) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const double x : h) {
        const double s = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const std::complex<double> value = std::complex<double>(s1, 0.0) - std::polar(1.0, -w) * s2;
    // The recursion leaves a phase of e^(iw(N−1)), which the magnitude drops.
    return 20.0 * std::log10(std::abs(value));
}

double pink_db(double hz) {
    return -3.0103 * std::log2(hz / 1000.0);
}

// 61 frequencies, evenly in log frequency from 20 Hz to 20 kHz, and 1 kHz.
std::vector<double> probe_frequencies(double highest) {
    std::vector<double> out;
    for (int k = 0; k <= 60; ++k) {
        const double hz = 20.0 * std::pow(1000.0, k / 60.0);
        if (hz <= highest * (1.0 + 1e-12)) {
            out.push_back(hz);
        }
    }
    return out;
}

struct Deviation {
    double worst = 0.0;
    double at_hz = 0.0;
};

Deviation worst_deviation(const std::vector<double>& h, double highest) {
    Deviation d;
    for (const double hz : probe_frequencies(highest)) {
        const double off = std::abs(level_db(h, hz) - pink_db(hz));
        if (off > d.worst) {
            d = Deviation{off, hz};
        }
    }
    return d;
}

TEST(NoiseSpectrumResponse, TheBankFollowsThePinkLawAcrossTheWholeRange) {
    RetunedNoiseBank bank(32, NoiseTiltSettings{}, 48000.0f);
    const std::vector<double> h = impulse_response(bank);
    const Deviation d = worst_deviation(h, 20000.0);
    std::printf("bank, 32 sections: worst %.4f dB from the pink law at %.1f Hz; %.6f dB at 1 kHz\n",
                d.worst, d.at_hz, level_db(h, 1000.0));
    EXPECT_LE(d.worst, 0.05);
    EXPECT_NEAR(level_db(h, 1000.0), 0.0, 0.001);
}

TEST(NoiseSpectrumResponse, TheTiltShelvesFollowThePinkLawBelowFiveKilohertz) {
    TiltShelves shelves(32, NoiseTiltSettings{}, 48000.0f);
    const std::vector<double> h = impulse_response(shelves);
    const Deviation d = worst_deviation(h, 5000.0);
    std::printf("tilt shelves, 32 sections: worst %.4f dB from the pink law to 5 kHz at %.1f Hz; "
                "%.6f dB at 1 kHz\n",
                d.worst, d.at_hz, level_db(h, 1000.0));
    EXPECT_LE(d.worst, 0.2);
    EXPECT_NEAR(level_db(h, 1000.0), 0.0, 0.001);
}

} // namespace
} // namespace noise_spectrum_response_test
