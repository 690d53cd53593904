// The control storage layout of a node and its cost.
#include <synth_core/synth/modular/storage/control_storage.hpp>

namespace synth_core::modular {

// Picks one of three smoother forms, then sizes values and pending words from the same control
// count. Each form tests its own limit before multiplying, so an excessive count is returned as
// CapacityOverflow instead of wrapping a byte count.
std::expected<ControlStorageLayout, StorageLayoutError>
NodeControlStorage::layout(std::uint64_t controls, bool binary64_smoothers,
                           std::uint8_t parameter_law, bool keep_binary32,
                           bool compensated) noexcept {
    // Compensated smoothing needs both a nonzero parameter law and binary64 smoothers; either one
    // missing is InvalidShape, reported before any capacity check.
    if (compensated && parameter_law == 0) {
        return std::unexpected(StorageLayoutError::InvalidShape);
    }
    ControlStorageLayout layout;
    if (compensated) {
        if (!binary64_smoothers) {
            return std::unexpected(StorageLayoutError::InvalidShape);
        }
        if (controls > most_compensated_smoothers) {
            return std::unexpected(StorageLayoutError::CapacityOverflow);
        }
        layout.smoother = SmootherForm::Precise;
        layout.smoother_bytes = sizeof(PreciseSmoother) * controls;
    } else if (binary64_smoothers) {
        if (controls > most_binary64_smoothers) {
            return std::unexpected(StorageLayoutError::CapacityOverflow);
        }
        layout.smoother = SmootherForm::Binary64;
        layout.smoother_bytes = sizeof(Binary64Smoother) * controls;
    } else {
        if (controls > most_binary32_smoothers) {
            return std::unexpected(StorageLayoutError::CapacityOverflow);
        }
        layout.smoother = SmootherForm::Binary32;
        layout.smoother_bytes = sizeof(Binary32Smoother) * controls;
    }
    layout.parameter_law = parameter_law;
    layout.smoothers = controls;
    // Within the limits above, these byte counts fit too.
    layout.binary64_values = controls;
    layout.binary64_value_bytes = sizeof(double) * controls;
    // The condition groups as (law is 0 or keep_binary32), so binary32 values are dropped only
    // under a nonzero law that does not ask to keep them.
    layout.binary32_values = parameter_law == 0 || keep_binary32 ? controls : 0;
    layout.binary32_value_bytes = sizeof(float) * layout.binary32_values;
    // Counts only the words beyond the first 64 controls: 64 controls give 0, 65 give 128 / 64 - 1
    // = 1, and 129 give 192 / 64 - 1 = 2.
    layout.pending_words = controls > 64 ? (controls + 63) / 64 - 1 : 0;
    layout.pending_word_bytes = sizeof(std::uint64_t) * layout.pending_words;
    return layout;
}

std::expected<StorageSize, StorageLayoutError>
NodeControlStorage::size(const ControlStorageLayout& layout) noexcept {
    // The layout records binary64 value bytes under every law, but they are charged only when the
    // law is 1.
    return sum_storage(region(layout.smoother_bytes), region(layout.binary32_value_bytes),
                       region(layout.parameter_law == 1 ? layout.binary64_value_bytes : 0),
                       region(layout.pending_word_bytes));
}

} // namespace synth_core::modular
