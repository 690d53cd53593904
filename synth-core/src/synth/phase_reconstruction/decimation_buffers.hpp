// Writing the return's doubled buffers and finding the windows the filters
// read, shared by the point decimator and its bound target.
#pragma once

#include <synth_core/synth/phase_reconstruction/decimation_stage.hpp>
#include <synth_core/synth/phase_reconstruction/decimator_state.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace synth_core::phase_reconstruction::detail {

inline constexpr std::size_t even_slots = 64;
inline constexpr std::size_t odd_slots = 32;
inline constexpr std::size_t final_slots = 256;
inline constexpr std::size_t final_window = 129;
inline constexpr std::size_t centre_lag = 16; // pairs between an output's pair and its centre

// Where one stage call's filters read, after its pairs were pushed.
template <class Value>
struct HalfbandWindow {
    // The newest (outputs + 31) even inputs, oldest first: output j reads
    // entries j + t and j + 31 - t.
    const Value* even;
    // Output j's centre: the odd input of the pair 16 before its own.
    std::array<Value, 16> centres;
};

// Pushes the pairs of `input` (position = (position + 1) mod 64; the even
// value into slots position and position + 64, the odd one into slot
// position mod 32), each through `clean`, and returns the window of the
// `outputs` (at most 16) outputs that follow.
template <class Value, class Clean>
HalfbandWindow<Value> push_pairs(HalfbandBuffers<Value>& stage, std::span<const Value> input,
                                 std::size_t outputs, Clean clean) noexcept {
    std::size_t position = stage.position;
    for (std::size_t i = 0; i < outputs; ++i) {
        position = (position + 1) % even_slots;
        const Value even = clean(input[2 * i]);
        stage.even[position] = even;
        stage.even[position + even_slots] = even;
        stage.odd[position % odd_slots] = clean(input[2 * i + 1]);
    }
    stage.position = static_cast<std::uint8_t>(position);

    HalfbandWindow<Value> window{&stage.even[position + even_slots + 1 - (outputs + 31)], {}};
    const std::size_t first_pair = position + even_slots + 1 - outputs;
    for (std::size_t j = 0; j < outputs; ++j) {
        window.centres[j] = stage.odd[(first_pair + j - centre_lag) % odd_slots];
    }
    return window;
}

// Pushes stage 4's two outputs, first then second, each through `clean`, and
// returns the newest 129 entries of the final buffer, oldest first.
template <class Value, class Clean>
const Value* push_final(DecimationBuffers<Value>& state, std::span<const Value, 2> values,
                        Clean clean) noexcept {
    std::size_t position = state.final_position;
    for (const Value& value : values) {
        position = (position + 1) % final_slots;
        const Value stored = clean(value);
        state.final_buffer[position] = stored;
        state.final_buffer[position + final_slots] = stored;
    }
    state.final_position = static_cast<std::uint8_t>(position);
    return &state.final_buffer[position + final_slots + 1 - final_window];
}

// The failure stage of each halfband stage's outputs, stage 1 first.
inline constexpr std::array<DecimationStage, 4> halfband_stages{
    DecimationStage::Halfband1, DecimationStage::Halfband2, DecimationStage::Halfband3,
    DecimationStage::Halfband4};

// The lowest index whose value `finite` refuses.
template <class Value, class Finite>
std::optional<std::uint64_t> first_refused(std::span<const Value> values, Finite finite) noexcept {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!finite(values[i])) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace synth_core::phase_reconstruction::detail
