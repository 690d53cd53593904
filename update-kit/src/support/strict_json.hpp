// JSON read strictly: one value and nothing but white space after it, and
// no object that gives a key twice (the reader would otherwise keep the last
// and hide the conflict).
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace update_kit {

struct StrictJsonError {
    enum class Kind {
        Syntax,       // `detail` is the JSON reader's own text, with its position
        DuplicateKey, // `detail` is the key given twice
    };
    Kind kind = Kind::Syntax;
    std::string detail;
};

// Never throws for any input: the reader's exceptions become the error.
[[nodiscard]] std::expected<nlohmann::json, StrictJsonError>
parse_strict_json(std::string_view text);

} // namespace update_kit
