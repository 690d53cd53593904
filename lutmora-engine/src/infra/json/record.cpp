// Wording of record failures.
#include <lutmora_engine/infra/json/record.hpp>

#include <fmt/format.h>

namespace lutmora_engine::json::detail {

std::string struct_expectation(std::string_view name) {
    return fmt::format("struct {}", name);
}

// Only a count of exactly one drops the plural "s": for a struct P, 1 gives "struct P with 1
// element", while 0 gives "struct P with 0 elements".
std::string struct_length_expectation(std::string_view name, std::size_t fields) {
    return fmt::format("struct {} with {} element{}", name, fields, fields == 1 ? "" : "s");
}

Error unknown_field(const Reader& reader, std::string_view member,
                    const std::vector<std::string_view>& field_names) {
    // With no field names there are no alternatives to list, so this case has its own kind and
    // carries only the offending name.
    if (field_names.empty()) {
        return reader.custom_error(ErrorKind::UnknownFieldNoFields, std::string(member));
    }
    return reader.custom_error(ErrorKind::UnknownField, std::string(member),
                               expected_names(field_names));
}

} // namespace lutmora_engine::json::detail
