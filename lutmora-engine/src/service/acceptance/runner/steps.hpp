// The acceptance run as an ordered table of steps over one shared record.
// A suite joins the run as a row: a function that runs it, writes what it
// writes and adds its members to the report being gathered.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

inline constexpr std::string_view smoke_schema = "lutmora.acceptance-smoke.v1";
inline constexpr std::string_view report_file_name = "report.json";
inline constexpr std::string_view guitar_pcm_file = "guitar-pcm.json";
inline constexpr std::string_view physical_guitar_pcm_file = "physical-guitar-pcm.json";
inline constexpr std::string_view musical_constraints_file = "musical-constraints.json";
inline constexpr std::string_view phrase_file = "phrase.json";
// The final report's own bound, and the room the budget keeps for it.
inline constexpr std::size_t largest_report_bytes = 1'048'576;
inline constexpr std::uint64_t report_reserved_files = 1;
inline constexpr std::uint64_t report_reserved_bytes = largest_report_bytes;

inline constexpr std::string_view output_not_empty_text =
    "Evidence output must be an existing empty directory";
inline constexpr std::string_view roundtrip_changed_text =
    "Project roundtrip changed authored shapes";
inline constexpr std::string_view report_too_large_text =
    "Acceptance final report exceeds its reserved one-MiB bound";

// What the steps of one run share. The documents are the fixtures as built;
// `report` gathers the final report's members (kept in name order).
struct SmokeRun {
    std::string output_dir;
    Document basic;
    Document extended;
    json_value::Object report;
    std::string report_text; // the serialized report, once it is
};

struct SmokeStepRow {
    std::string_view name;
    Outcome<void> (*run)(SmokeRun&);
};

// The steps of the run, in order (each also usable on its own in a table
// of another order, as the tests do).
[[nodiscard]] Outcome<void> check_output_directory(SmokeRun& run);
[[nodiscard]] Outcome<void> build_basic_fixture(SmokeRun& run);
[[nodiscard]] Outcome<void> prove_project_roundtrip(SmokeRun& run);
[[nodiscard]] Outcome<void> render_basic_fixture(SmokeRun& run);
[[nodiscard]] Outcome<void> build_extended_fixture(SmokeRun& run);
[[nodiscard]] Outcome<void> render_extended_fixture(SmokeRun& run);
[[nodiscard]] Outcome<void> save_extended_fixture(SmokeRun& run);
// Each suite writes its receipt and adds it with its file name.
[[nodiscard]] Outcome<void> build_guitar_pcm(SmokeRun& run);
[[nodiscard]] Outcome<void> build_physical_guitar_pcm(SmokeRun& run);
[[nodiscard]] Outcome<void> check_constraints(SmokeRun& run);
[[nodiscard]] Outcome<void> check_phrase(SmokeRun& run);
// The composition suite writes its own receipt under "composition".
[[nodiscard]] Outcome<void> deliver_composition_suite(SmokeRun& run);
// The string context suite writes its own under "string-context"; the
// report embeds it as `physicalStrings`, its path as `physicalStringsFile`.
[[nodiscard]] Outcome<void> check_physical_strings(SmokeRun& run);
// The string-performance suite, which leaves its evidence and receipt in
// "performance"; the receipt is embedded as `stringPerformance`, its path
// as `stringPerformanceFile`.
[[nodiscard]] Outcome<void> check_string_performance(SmokeRun& run);
[[nodiscard]] Outcome<void> assemble_report(SmokeRun& run);
[[nodiscard]] Outcome<void> reserve_report_budget(SmokeRun& run);
[[nodiscard]] Outcome<void> serialize_report(SmokeRun& run);
[[nodiscard]] Outcome<void> write_report(SmokeRun& run);
[[nodiscard]] Outcome<void> confirm_final_budget(SmokeRun& run);

// The whole run's table.
[[nodiscard]] std::span<const SmokeStepRow> smoke_steps() noexcept;

// Runs `steps` in order over a fresh record for `output_dir`; the first
// failure ends the run with its sentence unchanged, else the gathered
// report is the result.
[[nodiscard]] Outcome<json_value::Value> run_smoke_steps(std::string output_dir,
                                                         std::span<const SmokeStepRow> steps);

} // namespace lutmora_engine::acceptance
