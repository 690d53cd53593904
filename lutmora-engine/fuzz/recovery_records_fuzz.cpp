// Feeds arbitrary bytes to the readers of a recovery session's files: the
// settlement marker (state.json and dismissed.json share it) and the snapshot
// envelope with its stored source path and the document inside it. Nothing may
// crash; whatever reads writes and reads back as the same record; a document
// the envelope holds opens, if at all, as a document that re-opens as itself.
#include "round_trip.hpp"

#include "infra/recovery/records_json.hpp"

#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>

#include <base_core/invariant.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

namespace json = lutmora_engine::json;
namespace json_value = lutmora_engine::json_value;
namespace project_file = lutmora_engine::project_file;
namespace records_json = lutmora_engine::recovery::records_json;

void check_envelope(std::string_view input) {
    const auto envelope = lutmora_fuzz::check_record<records_json::EnvelopeJson>(input);
    if (!envelope) {
        return;
    }
    if (envelope->source) {
        // A path read back is stored again in the same form it was read in,
        // unless it came from another platform.
        if (const auto source = records_json::source_of(*envelope->source)) {
            const auto stored = records_json::stored_path_of(*source);
            LUTMORA_INVARIANT(records_json::source_of(stored) == source,
                              "a stored source path names the same path again");
        }
    }
    const auto document =
        project_file::parse_bounded(json_value::to_text(envelope->document, json::Layout::Compact));
    if (!document) {
        LUTMORA_INVARIANT(!document.error().message().empty(), "every refusal has a sentence");
        return;
    }
    const auto encoded = project_file::encode(*document);
    LUTMORA_INVARIANT(encoded.has_value(), "a recovered document encodes");
    const auto reopened = project_file::parse_bounded(*encoded);
    LUTMORA_INVARIANT(reopened.has_value() && *reopened == *document,
                      "a recovered document opens as itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    lutmora_fuzz::check_record<records_json::MarkerJson>(input, json::Layout::Compact);
    check_envelope(input);
    return 0;
}
