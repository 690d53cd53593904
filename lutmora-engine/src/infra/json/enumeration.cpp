// Wording of enumeration failures.
#include <lutmora_engine/infra/json/enumeration.hpp>

#include <fmt/format.h>

namespace lutmora_engine::json::detail {

// Supplies the expected part of an error about an enumeration: "Mode" gives "enum Mode".
std::string enum_expectation(std::string_view name) {
    return fmt::format("enum {}", name);
}

// The rejected name fills the sentence's first slot and the list of accepted ones the second:
// "unknown variant `x`, expected `a` or `b`".
Error unknown_variant(const Reader& reader, std::string_view name,
                      const std::vector<std::string_view>& variant_names) {
    return reader.custom_error(ErrorKind::UnknownVariant, std::string(name),
                               expected_names(variant_names));
}

} // namespace lutmora_engine::json::detail
