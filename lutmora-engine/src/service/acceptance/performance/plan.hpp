// The string-performance suite: the matrix, the finite deliveries, the loop
// laws, the Current and unison cases and the MIDI writer's controller
// order, all left in "performance/" of the output directory with the
// suite's receipt.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/infra/json/value.hpp>

#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

inline constexpr std::string_view performance_directory = "performance";
inline constexpr std::string_view performance_receipt_file = "receipt.json";
inline constexpr std::string_view string_performance_schema = "lutmora.string-performance.v1";

// What a failure of each case group starts with.
inline constexpr std::string_view matrix_prefix = "Performance matrix: ";
inline constexpr std::string_view finite_deliveries_prefix = "Performance finite deliveries: ";
inline constexpr std::string_view loops_prefix = "Performance loops: ";
inline constexpr std::string_view isolated_unison_prefix = "Performance isolated/unison: ";

// One case of the suite: it takes the "performance" directory and gives its
// record or its failure.
using PerformanceCase = Outcome<json_value::Value> (*)(const std::string& directory);

// The cases the suite runs, in its order; a test may put others in their
// place.
struct PerformanceCases {
    PerformanceCase matrix;
    PerformanceCase finite_deliveries;
    PerformanceCase loops;
    PerformanceCase current_and_unison;
    PerformanceCase controller_order;
};

// The matrix, the tie cases, the wrapped loops, the Current and unison
// cases and the controller order check.
[[nodiscard]] PerformanceCases performance_cases() noexcept;

// Creates "performance" in `output_dir` with one plain creation (0777
// before the umask; one already there fails with the system's text alone),
// runs `cases` in their order, each case group's failure behind its prefix
// (the controller order's unprefixed), and writes the receipt as
// "performance/receipt.json" last: the five records beside the constant
// members. Gives the receipt, or the first failure; every file written
// before it stays.
[[nodiscard]] Outcome<json_value::Value>
run_performance_suite(const std::string& output_dir,
                      const PerformanceCases& cases = performance_cases());

} // namespace lutmora_engine::acceptance
