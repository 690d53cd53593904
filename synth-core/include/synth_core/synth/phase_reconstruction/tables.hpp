// The shared, read-only tables of the phase reconstruction of one patch, and
// the handle through which reconstructors and decimators hold them.
#pragma once

#include <synth_core/synth/phase_reconstruction/decimator_kernels.hpp>
#include <synth_core/synth/phase_reconstruction/interpolation.hpp>
#include <synth_core/synth/phase_reconstruction/sine.hpp>

#include <dsp_core/cpu/features.hpp>
#include <dsp_core/memory/shared.hpp>

#include <memory>
#include <variant>

namespace synth_core::phase_reconstruction {

// Built once per compiled patch (about 37 KiB) and immutable afterwards, so
// any number of render threads read it at once.
struct PhaseReconstructionTables {
    InterpolationKernels interpolation;
    SineKernel sine;
    DecimatorKernels decimator;

    // The three builders for the processor, or for at most the features of
    // `limit` (each table by its own variant rule).
    [[nodiscard]] static PhaseReconstructionTables build();
    [[nodiscard]] static PhaseReconstructionTables build(const dsp_core::cpu::Features& limit);
};

// One counted share of the tables: a block paid from the modular host's
// memory reservation (`dsp_core::Shared`) or an ordinary shared pointer.
// Made implicitly from either; `clone` takes one more share of the same kind
// and dropping the handle releases it. Never empty: a null shared pointer is
// a program fault.
class PhaseTablesHandle {
public:
    PhaseTablesHandle(dsp_core::Shared<PhaseReconstructionTables> shared) noexcept;
    PhaseTablesHandle(std::shared_ptr<const PhaseReconstructionTables> shared) noexcept;

    PhaseTablesHandle(const PhaseTablesHandle&) = delete;
    PhaseTablesHandle& operator=(const PhaseTablesHandle&) = delete;
    PhaseTablesHandle(PhaseTablesHandle&&) noexcept = default;
    PhaseTablesHandle& operator=(PhaseTablesHandle&&) noexcept = default;
    ~PhaseTablesHandle() = default;

    [[nodiscard]] PhaseTablesHandle clone() const noexcept;

    [[nodiscard]] const PhaseReconstructionTables& get() const noexcept { return *tables_; }
    [[nodiscard]] const PhaseReconstructionTables* operator->() const noexcept { return tables_; }

private:
    std::variant<dsp_core::Shared<PhaseReconstructionTables>,
                 std::shared_ptr<const PhaseReconstructionTables>>
        owner_;
    const PhaseReconstructionTables* tables_;
};

} // namespace synth_core::phase_reconstruction
