// The export job: the one publisher under the file worker's rules.
#include "state/export_job.hpp"

#include "records/workspace_state.hpp"

namespace lutmora::views {

std::expected<lutmora_engine::ExportSummary, std::string>
run_export_job(const lutmora_engine::Document& document,
               const lutmora_engine::ExportOptions& options, std::string_view destination,
               bool chosen_in_dialog, const state::CancelFlags& flags,
               const ExportJobSeams& seams) {
    // The job adds no steps of its own: its demands travel in the rules, and the publisher's
    // summary or sentence returns unchanged. The file worker relies on that when it compares the
    // error with the cancelled sentence.
    lutmora_engine::PublishRules rules;
    rules.may_replace = chosen_in_dialog;
    rules.extension_case = destination_extension_case;
    rules.control = lutmora_engine::ExportControl{flags.test(), seams.render};
    rules.sync_directory = seams.sync_directory;
    return lutmora_engine::publish_export(document, options, destination, rules);
}

} // namespace lutmora::views
