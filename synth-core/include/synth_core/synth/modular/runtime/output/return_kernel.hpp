// The filters of the decimating graph return, shared read-only by every
// voice of a patch: the 24 stored taps of the effect graph's halfband design
// (its centre tap 0.5 implicit) and its 79-tap final low-pass, widened to
// binary64, 103 values in one array.
//
//   entries 0 … 23:   h[k], the weight of the halfband input 2k samples
//                     older than the newest (the centre, 23 older, is 0.5);
//   entries 24 … 102: c[t], the weight of the final input t samples older
//                     than the newest.
#pragma once

#include <synth_core/synth/generator_return/plan.hpp>

#include <dsp_core/memory/shared.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <variant>

namespace synth_core::modular {

struct ReturnKernel {
    static constexpr std::size_t halfband_taps =
        generator_return::GeneratorReturnPlan::halfband_taps;
    static constexpr std::size_t final_taps = generator_return::GeneratorReturnPlan::fir_taps;
    static constexpr std::size_t size = halfband_taps + final_taps;

    std::array<double, size> coefficients{};

    [[nodiscard]] constexpr double halfband(std::size_t k) const noexcept {
        return coefficients[k];
    }
    [[nodiscard]] constexpr double final_tap(std::size_t t) const noexcept {
        return coefficients[halfband_taps + t];
    }

    friend bool operator==(const ReturnKernel&, const ReturnKernel&) = default;
};

struct ReturnKernelPlan {
    // The kernel of the effect graph's designs.
    [[nodiscard]] static ReturnKernel build() noexcept;
    // The kernel of the given binary32 designs; a final design of other
    // than 79 taps is the program fault "complete stored host return".
    [[nodiscard]] static ReturnKernel
    build(const fx_core::oversample::HalfbandCoefficients& halfband,
          const fx_core::oversample::FirCoefficients& final_design) noexcept;
    // The kernel of a stored generator return plan.
    [[nodiscard]] static ReturnKernel
    build(const generator_return::GeneratorReturnPlan& plan) noexcept;
};

// One voice channel's reference to the shared kernel, in the form the
// patch's resources hold it: paid from the synthesis memory budget, or a
// plain shared object. A copy is a second reference of the same form; a
// copy never allocates.
class ReturnKernelHandle {
public:
    explicit ReturnKernelHandle(dsp_core::Shared<ReturnKernel> budgeted) noexcept
        : reference_(std::move(budgeted)) {}
    explicit ReturnKernelHandle(std::shared_ptr<const ReturnKernel> plain) noexcept;

    ReturnKernelHandle(const ReturnKernelHandle& other) noexcept;
    ReturnKernelHandle& operator=(const ReturnKernelHandle& other) noexcept;
    ReturnKernelHandle(ReturnKernelHandle&&) noexcept = default;
    ReturnKernelHandle& operator=(ReturnKernelHandle&&) noexcept = default;
    ~ReturnKernelHandle() = default;

    [[nodiscard]] const ReturnKernel& get() const noexcept;
    [[nodiscard]] bool budgeted() const noexcept { return reference_.index() == 0; }

private:
    std::variant<dsp_core::Shared<ReturnKernel>, std::shared_ptr<const ReturnKernel>> reference_;
};

} // namespace synth_core::modular
