// The steps of patch compilation that live in their own files: the key
// frequencies of a tuning and the evaluation order of a graph.
#pragma once

#include <synth_core/synth/modular/compile/compile_refusal.hpp>
#include <synth_core/synth/modular/compile/compiled_patch.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <vector>

namespace synth_core::modular::compile_parts {

struct KeyTable {
    std::array<double, CompiledPatch::key_count> frequencies{};
    double reference_hz = 440.0;
    bool key_pitch = true;
};

// The frequency of every key under `tuning` (compile_patch_tuning.cpp).
[[nodiscard]] std::expected<KeyTable, CompileRefusal> key_table(const PatchTuning& tuning);

// A dependency of `to` on `from`: `to` reads an output of `from`.
struct Edge {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};

// The evaluation order of the program's nodes under `edges`, edges out of
// unit delays cut, the lowest index first among ready nodes; or the cycle
// that keeps some nodes from ever being ready (compile_patch_order.cpp).
[[nodiscard]] std::expected<std::vector<std::uint32_t>, CompileRefusal>
evaluation_order(const CompiledProgram& program, const std::vector<Edge>& edges);

} // namespace synth_core::modular::compile_parts
