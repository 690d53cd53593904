/*
 * Turns names and numbers given as text into effect kinds, parameter keys and values, and builds
 * the graph that runs one effect. Names are compared with those the graph library reports for its
 * own enumerators, so no second table has to be kept in step here. Parameters gathered by
 * read_parameter go into a map of the type single_node_graph takes for its effect node. No state
 * is kept between calls.
 */
#include "effect_graph_cli.hpp"

#include <tool_args/arguments.hpp>
#include <tool_args/parse_number.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

namespace effect_graph_cli {
namespace {

// The enumerator of 0 ..< `count` whose name is `name`.
template <class Enum, class NameOf>
std::optional<Enum> enumerator_named(std::size_t count, NameOf name_of, std::string_view name) {
    // Casting each index to the enumeration relies on its values running from 0 to count - 1
    // without gaps.
    for (std::size_t i = 0; i < count; ++i) {
        const auto value = static_cast<Enum>(i);
        if (name_of(value) == name) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<double> parse_number(std::string_view text) {
    return tool_args::parse_finite(text);
}

std::optional<fx_core::EffectKindTag> kind_named(std::string_view name) {
    return enumerator_named<fx_core::EffectKindTag>(fx_core::effect_kind_count, fx_core::kind_name,
                                                    name);
}

std::optional<fx_core::EffectParameterKey> key_named(std::string_view name) {
    return enumerator_named<fx_core::EffectParameterKey>(fx_core::effect_parameter_key_count,
                                                         fx_core::key_name, name);
}

std::expected<void, std::string> read_parameter(std::string_view key, std::string_view value,
                                                ParameterValues& values) {
    const auto parsed_key = key_named(key);
    if (!parsed_key) {
        return std::unexpected(fmt::format("--set: unknown parameter key \"{}\"", key));
    }
    const auto parsed_value =
        tool_args::number_in(fmt::format("--set {}", key), value, tool_args::Range{});
    if (!parsed_value) {
        return std::unexpected(parsed_value.error());
    }
    values[*parsed_key] = *parsed_value;
    return {};
}

fx_core::EffectGraphDocument single_node_graph(fx_core::EffectKind kind,
                                               const ParameterValues& values) {
    fx_core::EffectGraphDocument document;
    document.nodes.push_back({0, fx_core::EffectKind::of(fx_core::EffectKindTag::Input), {}, {}});
    document.nodes.push_back({1, kind, values, {{0, 1.0}}});
    document.output = 1;
    // The projection picks the node with the highest minimum schema, but max returns that node and
    // not the number, so the schema is asked for again. The range must not be empty, which the two
    // nodes added above ensure.
    document.schema_version = std::ranges::max(document.nodes, {}, [](const auto& node) {
                                  return node.minimum_schema();
                              }).minimum_schema();
    return document;
}

} // namespace effect_graph_cli
