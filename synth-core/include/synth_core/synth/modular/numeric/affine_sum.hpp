// The precise sum a node's input gathers over its cables: Σ gain × source +
// offset, in double-double arithmetic.
#pragma once

#include <synth_core/synth/modular/numeric/double_double.hpp>
#include <synth_core/synth/modular/numeric/parameter_value.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace synth_core::modular {

// One cable into an input: its gain and offset (taken as binary64 here) and
// the index of the source value it reads.
struct InputCable {
    ParameterValue gain = ParameterValue::binary32(1.0f);
    ParameterValue offset = ParameterValue::binary32(0.0f);
    std::uint32_t source = 0;
    friend constexpr bool operator==(const InputCable&, const InputCable&) = default;
};

struct AffineSum {
    // Σ over the cables, in order, of source × gain + offset: the first
    // cable's exact product, then its offset, then each further cable's
    // exact product and offset; no cable gives (0, 0). A source index past
    // the values is a program fault.
    [[nodiscard]] static DoubleDouble evaluate_precise(std::span<const InputCable> cables,
                                                       std::span<const double> sources) noexcept;

    // The same sum with cable k's source value given by `source_of(k)`
    // (a delayed cable reads its past value there).
    template <typename SourceOf>
    [[nodiscard]] static DoubleDouble accumulate_precise(std::span<const InputCable> cables,
                                                         SourceOf&& source_of) noexcept {
        DoubleDouble total;
        for (std::size_t k = 0; k < cables.size(); ++k) {
            const double source = source_of(k);
            if (k == 0) {
                total = DoubleDouble::exact_product(source, cables[k].gain.widened());
            } else {
                total.add_product(source, cables[k].gain.widened());
            }
            total.add(cables[k].offset.widened());
        }
        return total;
    }
};

} // namespace synth_core::modular
