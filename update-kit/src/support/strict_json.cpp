// Strict JSON reading over the JSON library, refusing duplicate keys while
// it parses.
#include "support/strict_json.hpp"

#include <unordered_set>
#include <vector>

namespace update_kit {
namespace {

// Thrown from the parse callback to stop at the first repeated key.
struct RepeatedKey {
    std::string key;
};

} // namespace

std::expected<nlohmann::json, StrictJsonError> parse_strict_json(std::string_view text) {
    // The keys seen so far in each object that is open, innermost last.
    std::vector<std::unordered_set<std::string>> open_objects;
    const auto refuse_repeats = [&open_objects](int /*depth*/, nlohmann::json::parse_event_t event,
                                                nlohmann::json& parsed) {
        switch (event) {
        case nlohmann::json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case nlohmann::json::parse_event_t::object_end:
            open_objects.pop_back();
            break;
        case nlohmann::json::parse_event_t::key:
            if (!open_objects.back().insert(parsed.get<std::string>()).second) {
                throw RepeatedKey{parsed.get<std::string>()};
            }
            break;
        case nlohmann::json::parse_event_t::array_start:
        case nlohmann::json::parse_event_t::array_end:
        case nlohmann::json::parse_event_t::value:
            break;
        }
        return true;
    };
    try {
        return nlohmann::json::parse(text.begin(), text.end(), refuse_repeats,
                                     /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const RepeatedKey& repeated) {
        return std::unexpected(StrictJsonError{StrictJsonError::Kind::DuplicateKey, repeated.key});
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(StrictJsonError{StrictJsonError::Kind::Syntax, error.what()});
    }
}

} // namespace update_kit
