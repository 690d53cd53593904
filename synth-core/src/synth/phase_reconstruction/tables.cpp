// Building the reconstruction tables and sharing them.
#include <synth_core/synth/phase_reconstruction/tables.hpp>

#include <base_core/invariant.hpp>

#include <utility>

namespace synth_core::phase_reconstruction {

// Builds the interpolation, sine and decimator tables under one processor feature limit, then
// shares them through handles. A handle owns the tables in one of two forms and keeps a plain
// pointer to them, so reading needs no look at the form.
PhaseReconstructionTables PhaseReconstructionTables::build() {
    return build(dsp_core::cpu::features());
}

PhaseReconstructionTables PhaseReconstructionTables::build(const dsp_core::cpu::Features& limit) {
    return PhaseReconstructionTables{interpolation::build_kernel_tables(limit),
                                     SineKernel::build(limit), decimator::build_kernels(limit)};
}

// The pointer is taken from owner_, not from the moved-from argument, so owner_ must be
// initialised first.
PhaseTablesHandle::PhaseTablesHandle(dsp_core::Shared<PhaseReconstructionTables> shared) noexcept
    : owner_(std::move(shared)),
      tables_(&std::get<dsp_core::Shared<PhaseReconstructionTables>>(owner_).get()) {}

PhaseTablesHandle::PhaseTablesHandle(
    std::shared_ptr<const PhaseReconstructionTables> shared) noexcept
    : owner_(std::move(shared)),
      tables_(std::get<std::shared_ptr<const PhaseReconstructionTables>>(owner_).get()) {
    LUTMORA_INVARIANT(tables_ != nullptr, "a phase tables handle holds tables");
}

// The copy shares the same tables and keeps the owner's form; nothing is rebuilt.
PhaseTablesHandle PhaseTablesHandle::clone() const noexcept {
    if (const auto* shared = std::get_if<dsp_core::Shared<PhaseReconstructionTables>>(&owner_)) {
        return PhaseTablesHandle(shared->clone());
    }
    return PhaseTablesHandle(std::get<std::shared_ptr<const PhaseReconstructionTables>>(owner_));
}

} // namespace synth_core::phase_reconstruction
