// Sentences of the project file's failures.
#include <lutmora_engine/infra/project/project_file_failure.hpp>

#include <lutmora_engine/infra/bounded_message.hpp>
#include <lutmora_engine/infra/file/bounded_read.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <string_view>

namespace lutmora_engine::project_file {
namespace {

// Turns a project file failure into one sentence. The kind decides both the wording and the type
// expected in the cause, so code that builds a failure must store the matching type: text for
// System and Publish, a number for the two schema kinds, and an error object for Malformed and
// Invalid.
constexpr std::string_view unsupported_schema_prefix = "Unsupported project schema ";
constexpr std::string_view not_native_schema_prefix = "Expected native schema ";

} // namespace

std::string Failure::message() const {
    switch (kind) {
    case FailureKind::System:
    case FailureKind::Publish:
        return base_core::cause_of<std::string>(*this);
    case FailureKind::NotRegularFile:
        // The size, type and regular-file sentences come from the reader's own project file
        // profile, so both layers use the same words.
        return std::string(bounded_read::project_file.not_regular);
    case FailureKind::ChangedType:
        return std::string(bounded_read::project_file.changed_type);
    case FailureKind::ExceedsLimit:
        return std::string(bounded_read::project_file.too_large);
    case FailureKind::Malformed:
        return bounded_message(base_core::cause_of<json::Error>(*this).message());
    // With 9 as the cause this gives "Unsupported project schema 9".
    case FailureKind::UnsupportedSchema:
        return fmt::format("{}{}", unsupported_schema_prefix,
                           base_core::cause_of<std::uint32_t>(*this));
    case FailureKind::NotNativeSchema:
        return fmt::format("{}{}", not_native_schema_prefix,
                           base_core::cause_of<std::uint32_t>(*this));
    case FailureKind::Invalid:
        return bounded_message(base_core::cause_of<ValidationError>(*this).message());
    }
    LUTMORA_INVARIANT(false, "a project file failure has a known kind");
    return {};
}

} // namespace lutmora_engine::project_file
