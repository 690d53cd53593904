// The layout and the size of a node's modulation overlay.
#include <synth_core/synth/modular/nodes/modulation/modulation_storage.hpp>

#include <synth_core/synth/modular/nodes/modulation/modulation_overlay.hpp>

namespace synth_core::modular {

// Works out the regions and byte size of a node's modulation overlay. layout turns the plan's
// counts into checked byte counts, and size later adds those to the overlay object itself, so
// layout has to run first. A plan without targets gives an empty optional, which is a success with
// nothing to store and not an error.
std::expected<std::optional<ModulationStorageLayout>, StorageLayoutError>
ModulationStorage::layout(const ModulationPlan& plan, NumericPrecision parameter_law) noexcept {
    const std::uint64_t targets = plan.target_count();
    if (targets == 0) {
        return std::optional<ModulationStorageLayout>{};
    }
    ModulationStorageLayout layout;
    layout.binary64_bases = parameter_law == NumericPrecision::Binary64;
    layout.targets = targets;
    layout.native_mapping = plan.native_mapping;
    // Expressions count only while they are fewer than the targets; otherwise the table gets no
    // bytes. With 8 targets and no native mapping, 3 expressions take 3 × 8 = 24 bytes and 8
    // expressions take 0.
    layout.expressions = plan.expression_count() < targets ? plan.expression_count() : 0;
    layout.binary32_bases = layout.binary64_bases ? 0 : targets;
    const auto wide = checked_bytes(targets, sizeof(double));
    const auto table = checked_bytes(layout.expressions, layout.native_mapping ? 16 : 8);
    const auto narrow = checked_bytes(layout.binary32_bases, sizeof(float));
    const auto bounds = checked_bytes(targets, sizeof(OverlayBound));
    if (!wide || !table || !narrow || !bounds) {
        return std::unexpected(StorageLayoutError::CapacityOverflow);
    }
    layout.binary64_base_bytes = *wide;
    layout.expression_bytes = *table;
    layout.binary32_base_bytes = *narrow;
    layout.bound_bytes = *bounds;
    return layout;
}

// The binary64 bytes are filled in under either law, so the flag decides whether they count.
std::expected<StorageSize, StorageLayoutError>
ModulationStorage::size(const ModulationStorageLayout& layout) noexcept {
    return sum_storage(StorageSize{sizeof(ModulationOverlay), 1},
                       region(layout.binary32_base_bytes),
                       region(layout.binary64_bases ? layout.binary64_base_bytes : 0),
                       region(layout.bound_bytes), region(layout.expression_bytes));
}

} // namespace synth_core::modular
