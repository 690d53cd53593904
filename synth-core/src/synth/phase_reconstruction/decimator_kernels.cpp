// The Kaiser-windowed taps of the 32:1 return.
#include <synth_core/synth/phase_reconstruction/decimator_kernels.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::phase_reconstruction {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double half_pi = 1.5707963267948966;
constexpr double final_cutoff = 0.435;                  // of the output rate
constexpr double final_cutoff_angle = 1.36659280431156; // 0.435 π
constexpr double window_beta = 10.0;
constexpr int series_terms = 63;

// I0 from q = (x/2)²: the series 1 + q + q²/(2!)² + …, each term the last
// times q / k², stopping once a term is below 2^-52 of the sum.
double bessel_i0_of_quarter_square(double q) noexcept {
    const double stop = std::ldexp(1.0, -52);
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= series_terms; ++k) {
        term = (q / static_cast<double>(k * k)) * term;
        sum = sum + term;
        if (term < sum * stop) {
            break;
        }
    }
    return sum;
}

// w(u) = I0(10 sqrt(max(0, 1 - u²))) / I0(10), the I0 argument's q formed as
// (10 sqrt(…))² × 0.25.
double kaiser(double u) noexcept {
    const double root = window_beta * std::sqrt(std::max(0.0, 1.0 - u * u));
    const double denominator = bessel_i0_of_quarter_square(25.0);
    return bessel_i0_of_quarter_square(root * root * 0.25) / denominator;
}

} // namespace

namespace decimator {

DecimatorKernels build_kernels() {
    return build_kernels(dsp_core::cpu::features());
}

DecimatorKernels build_kernels(const dsp_core::cpu::Features& limit) {
    DecimatorKernels kernels;

    for (std::size_t t = 0; t < halfband_taps; ++t) {
        const double c = 2.0 * static_cast<double>(t) - 31.0;
        kernels.halfband[t] = kaiser(c / 32.0) * std::sin(c * half_pi) / (c * pi);
    }
    double halfband_sum = 0.0;
    for (const double h : kernels.halfband) {
        halfband_sum = halfband_sum + h;
    }
    const double scale = 0.25 / halfband_sum;
    for (double& h : kernels.halfband) {
        h = h * scale;
    }

    for (std::size_t t = 0; t < final_taps; ++t) {
        const double n = static_cast<double>(t) - 64.0;
        const double ideal = t == 64 ? final_cutoff : std::sin(n * final_cutoff_angle) / (n * pi);
        kernels.final[t] = ideal * kaiser(n / 64.0);
    }
    double wing = 0.0;
    for (std::size_t t = 0; t + 1 < final_taps; ++t) {
        wing = wing + kernels.final[t];
    }
    const double total = wing * 2.0 + kernels.final[final_taps - 1];
    for (double& g : kernels.final) {
        g = g / total;
    }

    const dsp_core::cpu::Features allowed = allowed_features(limit);
    kernels.variant = decimator_variant(allowed);
    kernels.avx2 = allowed.avx2;
    return kernels;
}

} // namespace decimator

} // namespace synth_core::phase_reconstruction
