// The acceptance run: its steps, their table and the runner over it.
#include <lutmora_engine/service/acceptance/runner/suite.hpp>

#include "infra/audio/evidence/guitar_pcm_receipt.hpp"
#include "infra/audio/physical_evidence/receipt.hpp"
#include "service/acceptance/composition/delivery.hpp"
#include "service/acceptance/performance/plan.hpp"
#include "service/acceptance/render/fixture.hpp"
#include "service/acceptance/runner/steps.hpp"
#include "service/acceptance/support/directory_listing.hpp"
#include "service/acceptance/support/fixtures.hpp"
#include "service/acceptance/support/musical_constraints.hpp"
#include "service/acceptance/support/phrase.hpp"
#include "service/acceptance/support/string_context/suite.hpp"

#include <lutmora_engine/infra/file/system_error.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>

#include <harmony_core/catalog/palette.hpp>

#include <base_core/file/posix.hpp>

#include <sys/stat.h>

#include <array>
#include <utility>

namespace lutmora_engine {
namespace acceptance {
namespace {

using json_value::Array;
using json_value::Value;

// Runs the acceptance checks as a table of functions over one SmokeRun record. Early rows build
// two fixture progressions and store them in the record; later rows render, save or examine them,
// write evidence into the output directory and add members to the shared report. The closing rows
// complete the report, measure the directory, turn the report into text, write it and measure
// again, so their order carries meaning. The first failing row ends the run with its own sentence,
// and files written up to then stay on disk.
constexpr std::string_view smoke_version = LUTMORA_VERSION;
constexpr std::string_view smoke_scope =
    "Offline checkpoint of the product, search, project and PCM paths; it does not establish "
    "acceptance of an audio device, of subjective listening, of packaging or of the platform.";

constexpr std::array<std::string_view, 4> basic_symbols{"C", "G", "Am", "F"};
constexpr std::array<std::string_view, 4> extended_symbols{"Cmaj9", "G13", "Am11", "Fmaj9#11"};
constexpr std::string_view basic_project = "progression";
constexpr std::string_view extended_name = "extended-harmony";

// One render of the basic progression. The name becomes the stem of its output files, such as
// strum.wav and strum.trace.json, so two rows with the same name would overwrite each other's
// evidence.
struct FixtureRenderRow {
    std::string_view name;
    PlayingStyle style;
};
constexpr std::array<FixtureRenderRow, 2> basic_renders{{
    {"strum", PlayingStyle::Strum},
    {"arpeggio", PlayingStyle::Arpeggio},
}};

// Both project files sit directly in the output directory, so they count towards the artifact
// budget like the rest of the evidence.
std::string project_path(const SmokeRun& run, std::string_view name) {
    return base_core::posix::join_path(run.output_dir,
                                       std::string(name) + std::string(project_file_suffix));
}

// Gives one entry per step in document order, so an index here matches the step's index. A step
// without a chord or frets keeps its place with null in that member instead of being left out.
Value shapes_value(const Document& document) {
    Array shapes;
    for (const Step& step : document.steps) {
        shapes.push_back(Value::object(json_value::Object::from_members({
            {"chord", step.shape.chord ? Value::string(*step.shape.chord) : Value()},
            {"frets", step.shape.frets ? frets_value(*step.shape.frets) : Value()},
        })));
    }
    return Value::array(std::move(shapes));
}

Value records_value(std::vector<Value> records) {
    return Value::array(std::move(records));
}

// Writes a suite's receipt as `file` in the output directory and adds it
// to the report as `member`, with the file's name as `member` + "File".
Outcome<void> file_receipt(SmokeRun& run, std::string_view member, std::string_view file,
                           Value receipt) {
    // The file is written while the receipt is still whole, and the value is moved into the report
    // only afterwards. A failed write therefore adds neither member. For "phrase" the report gains
    // `phrase` with the content and `phraseFile` with "phrase.json".
    if (auto written = write_json_artifact(
            base_core::posix::join_path(run.output_dir, std::string(file)), receipt);
        !written) {
        return written;
    }
    run.report.insert(std::string(member), std::move(receipt));
    run.report.insert(std::string(member) + "File", Value::string(std::string(file)));
    return {};
}

} // namespace

// Has to run before any step that writes, since their files would make the directory count as not
// empty. A missing path, a failed stat and a path that is not a directory share one sentence,
// while a failure to open the listing gives the system's text. stat follows links, so a link to an
// empty directory is accepted.
Outcome<void> check_output_directory(SmokeRun& run) {
    struct stat status {};
    if (::stat(run.output_dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return fail(output_not_empty_text);
    }
    auto listing = DirectoryListing::open(run.output_dir);
    if (!listing) {
        return std::unexpected(system_error_text(listing.error()));
    }
    // An error on the first read counts as much as an entry.
    const auto first = listing->next();
    // The outer test asks whether the read worked, the inner one whether it gave an entry. Only a
    // successful read that reaches the end at once passes.
    return ensure(first && !*first, output_not_empty_text);
}

// The document is validated before it enters the record, so the later steps that save, render or
// examine `basic` do not start from one that failed validation. The candidate records go to the
// report separately.
Outcome<void> build_basic_fixture(SmokeRun& run) {
    auto fixture = build_progression(basic_symbols);
    if (!fixture) {
        return std::unexpected(std::move(fixture.error()));
    }
    if (auto valid = fixture->document.validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    run.basic = std::move(fixture->document);
    run.report.insert("basicCandidates", records_value(std::move(fixture->candidates)));
    return {};
}

// Saves the basic document, reads it back from disk and compares the two whole documents. The step
// adds nothing to the report itself; the `projectRoundtrip` member set in assemble_report rests on
// this step having passed. Needs build_basic_fixture first.
Outcome<void> prove_project_roundtrip(SmokeRun& run) {
    const std::string path = project_path(run, basic_project);
    if (auto saved = project_file::save(path, run.basic); !saved) {
        return std::unexpected(saved.error().message());
    }
    const auto reopened = project_file::open(path);
    if (!reopened) {
        return std::unexpected(reopened.error().message());
    }
    return ensure(*reopened == run.basic, roundtrip_changed_text);
}

// Renders the same document once per row and gathers the records in row order. The list is added
// only after all rows succeed, so a failure in the second render leaves no `renders` member,
// though the first render's files remain.
Outcome<void> render_basic_fixture(SmokeRun& run) {
    Array renders;
    for (const FixtureRenderRow& row : basic_renders) {
        auto record = render_fixture(run.output_dir, row.name, run.basic, true, row.style);
        if (!record) {
            return std::unexpected(std::move(record.error()));
        }
        renders.push_back(std::move(*record));
    }
    run.report.insert("renders", Value::array(std::move(renders)));
    return {};
}

Outcome<void> build_extended_fixture(SmokeRun& run) {
    auto fixture = build_progression(extended_symbols);
    if (!fixture) {
        return std::unexpected(std::move(fixture.error()));
    }
    run.extended = std::move(fixture->document);
    run.report.insert("extendedCandidates", records_value(std::move(fixture->candidates)));
    // Reads the shapes from the record, because the fixture's document was moved there two lines
    // earlier.
    run.report.insert("extendedHarmonyShapes", shapes_value(run.extended));
    return {};
}

Outcome<void> render_extended_fixture(SmokeRun& run) {
    auto record =
        render_fixture(run.output_dir, extended_name, run.extended, true, PlayingStyle::Strum);
    if (!record) {
        return std::unexpected(std::move(record.error()));
    }
    // The pointer looks into the record, so the peak has to be copied into the report before the
    // record is moved there. The peak then appears twice, once on its own and once inside the full
    // render record. A record without that member gives null.
    const Value* peak = record->as_object()->find("peak");
    run.report.insert("extendedHarmonyPeak", peak != nullptr ? *peak : Value());
    run.report.insert("extendedHarmonyRender", std::move(*record));
    return {};
}

Outcome<void> save_extended_fixture(SmokeRun& run) {
    if (auto saved = project_file::save(project_path(run, extended_name), run.extended); !saved) {
        return std::unexpected(saved.error().message());
    }
    return {};
}

Outcome<void> build_guitar_pcm(SmokeRun& run) {
    auto receipt = evidence::build_guitar_pcm_receipt();
    if (!receipt) {
        return std::unexpected(std::move(receipt.error()));
    }
    return file_receipt(run, "guitarPcm", guitar_pcm_file, std::move(*receipt));
}

Outcome<void> build_physical_guitar_pcm(SmokeRun& run) {
    auto receipt = physical_evidence::build_physical_guitar_receipt();
    if (!receipt) {
        return std::unexpected(std::move(receipt.error()));
    }
    return file_receipt(run, "physicalGuitarPcm", physical_guitar_pcm_file, std::move(*receipt));
}

// The verdict is copied out before file_receipt takes the receipt, since `open_d` and `all_open`
// point into it. Both levels are checked: a missing `openD`, one that is not an object, or one
// without `allOpen` ends as null in the report and does not fail the step.
Outcome<void> check_constraints(SmokeRun& run) {
    auto receipt = check_musical_constraints(run.output_dir);
    if (!receipt) {
        return std::unexpected(std::move(receipt.error()));
    }
    // The report repeats the open D fixture's verdict, null when absent.
    const Value* open_d = receipt->as_object()->find("openD");
    const Value* all_open = open_d != nullptr && open_d->as_object() != nullptr
                                ? open_d->as_object()->find("allOpen")
                                : nullptr;
    run.report.insert("openDTuningAllOpen", all_open != nullptr ? *all_open : Value());
    return file_receipt(run, "musicalConstraints", musical_constraints_file, std::move(*receipt));
}

// Works on the basic document, so build_basic_fixture must have filled the record before this
// step.
Outcome<void> check_phrase(SmokeRun& run) {
    auto receipt = check_phrase_proposal(run.output_dir, run.basic);
    if (!receipt) {
        return std::unexpected(std::move(receipt.error()));
    }
    return file_receipt(run, "phrase", phrase_file, std::move(*receipt));
}

// Only the receipt and its path are added here, without file_receipt, because the suite has
// already written its own file. The path is relative to the output directory, as directory, slash
// and file name.
Outcome<void> check_string_performance(SmokeRun& run) {
    auto receipt = run_performance_suite(run.output_dir);
    if (!receipt) {
        return std::unexpected(std::move(receipt.error()));
    }
    run.report.insert("stringPerformance", std::move(*receipt));
    run.report.insert("stringPerformanceFile",
                      Value::string(std::string(performance_directory) + "/" +
                                    std::string(performance_receipt_file)));
    return {};
}

Outcome<void> deliver_composition_suite(SmokeRun& run) {
    auto receipt = deliver_composition(run.output_dir);
    if (!receipt) {
        return std::unexpected(std::move(receipt.error()));
    }
    run.report.insert("composition", std::move(*receipt));
    run.report.insert("compositionFile", Value::string(std::string(composition_directory) + "/" +
                                                       std::string(composition_receipt_file)));
    return {};
}

Outcome<void> check_physical_strings(SmokeRun& run) {
    auto receipt = string_context::check_string_context(run.output_dir);
    if (!receipt) {
        return std::unexpected(std::move(receipt.error()));
    }
    run.report.insert("physicalStrings", std::move(*receipt));
    run.report.insert("physicalStringsFile",
                      Value::string(std::string(string_context::context_directory) + "/" +
                                    std::string(string_context::context_receipt_file)));
    return {};
}

// The true values are fixed, not computed: they hold because the runner reaches this row only
// after the rows above it succeeded. In a table that leaves those rows out they would be written
// all the same.
Outcome<void> assemble_report(SmokeRun& run) {
    run.report.insert("auditoryAcceptance", Value::boolean(false));
    run.report.insert("candidatePipeline", Value::string(std::string(candidate_pipeline)));
    run.report.insert("defaultSearchMaxFret", Value::unsigned_integer(max_search_fret));
    run.report.insert("harmonicTargetCount",
                      Value::unsigned_integer(harmony_core::key_palette_size));
    run.report.insert("healthy", Value::boolean(true));
    run.report.insert("projectRoundtrip", Value::boolean(true));
    run.report.insert("schema", Value::string(std::string(smoke_schema)));
    run.report.insert("scope", Value::string(std::string(smoke_scope)));
    run.report.insert("version", Value::string(std::string(smoke_version)));
    return {};
}

// Measures the directory while the report file is still absent and asks for room for it. With one
// file and 1,048,576 bytes reserved, the evidence may take at most 255 files and 267,386,880
// bytes. It must come before serialize_report, or the `artifactBudget` member would be missing
// from the written text.
Outcome<void> reserve_report_budget(SmokeRun& run) {
    auto budget = artifact_budget(run.output_dir, report_reserved_files, report_reserved_bytes);
    if (!budget) {
        return std::unexpected(std::move(budget.error()));
    }
    run.report.insert("artifactBudget", budget->to_value());
    return {};
}

// The report is copied into the value, not moved, because run_smoke_steps still returns it at the
// end. The bound is inclusive: 1,048,576 bytes pass and one more fails, before the report file is
// created. Members inserted after this step would be in the returned value but not in the file.
Outcome<void> serialize_report(SmokeRun& run) {
    run.report_text = json_value::to_text(Value::object(run.report), json::Layout::Pretty);
    return ensure(run.report_text.size() <= largest_report_bytes, report_too_large_text);
}

// Writes the text exactly as serialize_report left it, so the bytes on disk are those whose size
// was checked.
Outcome<void> write_report(SmokeRun& run) {
    return write_in_place(base_core::posix::join_path(run.output_dir, report_file_name),
                          run.report_text);
}

// Walks the directory again with the report now in it, hence no reserve: 255 evidence files plus
// the report make 256, which still fits. The counts are dropped, since the report is already
// written.
Outcome<void> confirm_final_budget(SmokeRun& run) {
    if (auto budget = artifact_budget(run.output_dir, 0, 0); !budget) {
        return std::unexpected(std::move(budget.error()));
    }
    return {};
}

namespace {

// The order is part of the behaviour. The directory check comes before any writing, each fixture
// before the steps that read it, and evidence before the budget that counts it. A suite placed
// after the report text would be missing from the report file.
constexpr std::array smoke_step_table{
    SmokeStepRow{"output directory", check_output_directory},
    SmokeStepRow{"basic fixture", build_basic_fixture},
    SmokeStepRow{"project round trip", prove_project_roundtrip},
    SmokeStepRow{"basic renders", render_basic_fixture},
    SmokeStepRow{"extended fixture", build_extended_fixture},
    SmokeStepRow{"extended render", render_extended_fixture},
    SmokeStepRow{"extended project", save_extended_fixture},
    // Suites join here, before the report is assembled.
    SmokeStepRow{"guitar PCM", build_guitar_pcm},
    SmokeStepRow{"physical guitar PCM", build_physical_guitar_pcm},
    SmokeStepRow{"musical constraints", check_constraints},
    SmokeStepRow{"phrase proposal", check_phrase},
    SmokeStepRow{"composition delivery", deliver_composition_suite},
    SmokeStepRow{"string context", check_physical_strings},
    SmokeStepRow{"string performance", check_string_performance},
    SmokeStepRow{"report", assemble_report},
    SmokeStepRow{"budget before the report", reserve_report_budget},
    SmokeStepRow{"report text", serialize_report},
    SmokeStepRow{"report file", write_report},
    SmokeStepRow{"budget after the report", confirm_final_budget},
};

} // namespace

// The table has static storage, so the span stays valid after the call.
std::span<const SmokeStepRow> smoke_steps() noexcept {
    return smoke_step_table;
}

// The record lives only for this call, so runs share no state through it. An empty table gives an
// empty object, and a failure discards the members gathered so far.
Outcome<Value> run_smoke_steps(std::string output_dir, std::span<const SmokeStepRow> steps) {
    SmokeRun run{std::move(output_dir), {}, {}, {}, {}};
    for (const SmokeStepRow& step : steps) {
        if (auto done = step.run(run); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    return Value::object(std::move(run.report));
}

} // namespace acceptance

std::expected<json_value::Value, std::string> run_acceptance_smoke(std::string_view output_dir) {
    return acceptance::run_smoke_steps(std::string(output_dir), acceptance::smoke_steps());
}

} // namespace lutmora_engine
