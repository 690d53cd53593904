// Feeds arbitrary bytes to what opening a project does after the read: the
// size bound, the header pre-read, the schema dispatch, the migrations of the
// two older layouts and the validation. Nothing may crash; every refusal has a
// sentence; whatever opens encodes, and the encoded text opens as the same
// document and encodes to the same text.
#include "round_trip.hpp"

#include <lutmora_engine/infra/project/project_file.hpp>

#include <base_core/invariant.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

namespace {

namespace project_file = lutmora_engine::project_file;

void check_refusal(const project_file::Failure& failure, std::string_view input) {
    LUTMORA_INVARIANT(!failure.message().empty(), "every refusal has a sentence");
    if (failure.kind == project_file::FailureKind::Malformed) {
        if (const auto* error = std::get_if<lutmora_engine::json::Error>(&failure.cause)) {
            lutmora_fuzz::check_failure(*error, input);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)project_file::Header::from_slice(input);
    const auto document = project_file::parse_bounded(input);
    if (!document) {
        check_refusal(document.error(), input);
        return 0;
    }
    const auto encoded = project_file::encode(*document);
    LUTMORA_INVARIANT(encoded.has_value(), "a document that opened encodes");
    const auto reopened = project_file::parse_bounded(*encoded);
    LUTMORA_INVARIANT(reopened.has_value() && *reopened == *document,
                      "an encoded document opens as itself");
    const auto encoded_again = project_file::encode(*reopened);
    LUTMORA_INVARIANT(encoded_again.has_value() && *encoded_again == *encoded,
                      "a document's text is stable");
    return 0;
}
