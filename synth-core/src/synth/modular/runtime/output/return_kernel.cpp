// The shared kernel of the decimating return and its references.
#include <synth_core/synth/modular/runtime/output/return_kernel.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core::modular {

// Builds the coefficient table of the decimating return and lets many filters refer to one copy.
// The kernel comes from a plan, either the default design or one widened from given coefficients.
// A handle then holds it in one of two ways, as a budgeted reference that is cloned or as a plain
// shared pointer, and get() hides which.
ReturnKernel ReturnKernelPlan::build() noexcept {
    return build(generator_return::GeneratorReturnPlan::design());
}

ReturnKernel
ReturnKernelPlan::build(const fx_core::oversample::HalfbandCoefficients& halfband,
                        const fx_core::oversample::FirCoefficients& final_design) noexcept {
    return build(generator_return::GeneratorReturnPlan::widen(halfband, final_design));
}

ReturnKernel ReturnKernelPlan::build(const generator_return::GeneratorReturnPlan& plan) noexcept {
    ReturnKernel kernel;
    // The halfband coefficients come first and the final filter's follow directly behind them; the
    // copy's end iterator marks the seam.
    const auto rest = std::ranges::copy(plan.halfband, kernel.coefficients.begin()).out;
    std::ranges::copy(plan.fir, rest);
    return kernel;
}

ReturnKernelHandle::ReturnKernelHandle(std::shared_ptr<const ReturnKernel> plain) noexcept
    : reference_(std::move(plain)) {
    LUTMORA_INVARIANT(std::get<1>(reference_) != nullptr,
                      "a return kernel reference holds a kernel");
}

// Starts out with an empty plain pointer only so that there is something to assign over; the
// assignment then puts the other's reference in place.
ReturnKernelHandle::ReturnKernelHandle(const ReturnKernelHandle& other) noexcept
    : reference_(std::shared_ptr<const ReturnKernel>()) {
    *this = other;
}

ReturnKernelHandle& ReturnKernelHandle::operator=(const ReturnKernelHandle& other) noexcept {
    // Needed for more than speed: emplace destroys the held pointer first, so assigning a handle
    // to itself would copy from a destroyed object.
    if (this == &other) {
        return *this;
    }
    if (const auto* budgeted_kernel = std::get_if<0>(&other.reference_)) {
        // This alternative is duplicated through its own clone(), whereas the plain one just
        // shares ownership.
        reference_.emplace<0>(budgeted_kernel->clone());
    } else {
        reference_.emplace<1>(std::get<1>(other.reference_));
    }
    return *this;
}

// The returned reference is valid only as long as some handle keeps the kernel alive.
const ReturnKernel& ReturnKernelHandle::get() const noexcept {
    if (const auto* budgeted_kernel = std::get_if<0>(&reference_)) {
        return budgeted_kernel->get();
    }
    return *std::get<1>(reference_);
}

} // namespace synth_core::modular
