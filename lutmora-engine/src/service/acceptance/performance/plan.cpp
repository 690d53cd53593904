// The string-performance suite: its directory, its cases in order and its
// receipt.
#include "service/acceptance/performance/plan.hpp"

#include "service/acceptance/performance/cases.hpp"
#include "service/acceptance/performance/delivery.hpp"

#include <lutmora_engine/infra/file/system_error.hpp>

#include <base_core/file/posix.hpp>

#include <sys/stat.h>

#include <cerrno>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Object;
using json_value::Value;

// Runs five case functions one after another in a fresh directory and gathers their records into
// one receipt. `run_performance_suite` makes the directory, passes it to each case through
// `run_case`, and stops at the first failure, so a later case runs only when all before it gave a
// record. The cases arrive as function pointers, and the order and the prefixes belong to the
// runner. The receipt is both written to disk and returned.
constexpr std::string_view receipt_scope =
    "Actual bounded offline GuitarString PCM, checked applied-command traces, schema-3 project "
    "round trips and actual shared WAV and SMF delivery; it establishes no device, live-stream, "
    "listening, native or platform acceptance.";
constexpr std::string_view wav_format_change =
    "Legacy root preview evidence used PCM16 with silence trimming. Root previews now use stereo "
    "float32 and complete prepared duration plus explicit release window; historical WAV hashes "
    "are not reused.";

// A case's record, or its failure behind `prefix`.
Outcome<Value> run_case(PerformanceCase run, const std::string& directory,
                        std::string_view prefix) {
    auto record = run(directory);
    if (!record) {
        return std::unexpected(std::string(prefix) + record.error());
    }
    return record;
}

} // namespace

PerformanceCases performance_cases() noexcept {
    // Matched to the struct's members by position. All five share one type, so swapping two would
    // still compile and would file their records under the wrong names.
    return {build_matrix, run_tie_cases, run_wrapped_loops, run_current_incoming_tie,
            check_midi_controller_order};
}

Outcome<Value> run_performance_suite(const std::string& output_dir, const PerformanceCases& cases) {
    const std::string directory =
        base_core::posix::join_path(output_dir, std::string(performance_directory));
    // Also fails when the directory exists, so a run does not mix its files with those of an
    // earlier one. The parent must already be there, as mkdir creates one level only.
    if (::mkdir(directory.c_str(), 0777) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    auto matrix = run_case(cases.matrix, directory, matrix_prefix);
    if (!matrix) {
        return matrix;
    }
    auto deliveries = run_case(cases.finite_deliveries, directory, finite_deliveries_prefix);
    if (!deliveries) {
        return deliveries;
    }
    auto loops = run_case(cases.loops, directory, loops_prefix);
    if (!loops) {
        return loops;
    }
    auto current = run_case(cases.current_and_unison, directory, isolated_unison_prefix);
    if (!current) {
        return current;
    }
    // The empty prefix leaves the case's own failure text unchanged.
    auto order = run_case(cases.controller_order, directory, {});
    if (!order) {
        return order;
    }
    // The five records are moved, not copied, so the outcomes above must not be read after this.
    Value receipt = Value::object(Object::from_members({
        {"currentAndUnison", std::move(*current)},
        {"deviceOpened", Value::boolean(false)},
        {"filesRoot", Value::string(std::string(performance_directory) + "/")},
        {"finiteDeliveries", std::move(*deliveries)},
        {"liveStream", Value::boolean(false)},
        {"loopProbes", std::move(*loops)},
        {"matrix", std::move(*matrix)},
        {"midiControlOrder", std::move(*order)},
        {"nativeUi", Value::boolean(false)},
        {"schema", Value::string(std::string(string_performance_schema))},
        {"scope", Value::string(std::string(receipt_scope))},
        {"subjectiveListening", Value::boolean(false)},
        {"wavFormatChange", Value::string(std::string(wav_format_change))},
    }));
    // Comes after all five cases, so when one of them fails this function writes no receipt.
    if (auto written = write_json_artifact(
            base_core::posix::join_path(directory, std::string(performance_receipt_file)), receipt);
        !written) {
        return std::unexpected(std::move(written.error()));
    }
    return receipt;
}

} // namespace lutmora_engine::acceptance
