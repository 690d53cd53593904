// The control part of a node's storage row: which smoother form the node's
// controls take and how many values and bytes each control list needs, from
// the control count and four precision choices; and what that costs.
//
//   smoothers   12, 24 or 32 bytes each (binary32, binary64, compensated)
//   binary32    4 bytes a control, when the parameter law is binary32 or the
//               node keeps binary32 values beside binary64 ones
//   binary64    8 bytes a control, recorded always, counted for law 1 only
//   pending     8 bytes a word past the first 64 controls
#pragma once

#include <synth_core/synth/modular/parameters/smoother_storage.hpp>
#include <synth_core/synth/modular/storage/storage_size.hpp>

#include <cstdint>
#include <expected>

namespace synth_core::modular {

struct ControlStorageLayout {
    std::uint8_t parameter_law = 0; // 1: the node keeps binary64 control values
    std::uint64_t binary64_values = 0;
    std::uint64_t binary64_value_bytes = 0;
    SmootherForm smoother = SmootherForm::Binary32;
    std::uint64_t smoothers = 0;
    std::uint64_t smoother_bytes = 0;
    std::uint64_t binary32_values = 0;
    std::uint64_t binary32_value_bytes = 0;
    std::uint64_t pending_words = 0; // beyond the first pending mask
    std::uint64_t pending_word_bytes = 0;
    friend constexpr bool operator==(const ControlStorageLayout&,
                                     const ControlStorageLayout&) = default;
};

struct NodeControlStorage {
    // The largest control counts whose smoother bytes fit a signed 64-bit
    // count, by form.
    static constexpr std::uint64_t most_binary32_smoothers = 0xAAAAAAAAAAAAAAA;
    static constexpr std::uint64_t most_binary64_smoothers = 0x555555555555555;
    static constexpr std::uint64_t most_compensated_smoothers = (std::uint64_t{1} << 58) - 1;

    // The layout of `controls` controls. Compensated smoothers need the
    // binary64 parameter law and binary64 smoothing (InvalidShape
    // otherwise, whatever the count); a count past its form's limit is
    // CapacityOverflow.
    [[nodiscard]] static std::expected<ControlStorageLayout, StorageLayoutError>
    layout(std::uint64_t controls, bool binary64_smoothers, std::uint8_t parameter_law,
           bool keep_binary32, bool compensated) noexcept;

    // The smoother bytes, the binary32 value bytes, the binary64 value bytes
    // (law 1 only) and the pending word bytes, each one allocation when not
    // empty; the sum checked.
    [[nodiscard]] static std::expected<StorageSize, StorageLayoutError>
    size(const ControlStorageLayout& layout) noexcept;
};

} // namespace synth_core::modular
