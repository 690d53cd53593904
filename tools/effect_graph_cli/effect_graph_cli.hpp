// What the commands that run one effect kind over a signal share: the
// kind and parameter key of a JSON name, a number read from an argument,
// and the graph of the input and one node of that kind.
#pragma once

#include <fx_core/graph/effect_graph_document.hpp>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace effect_graph_cli {

using ParameterValues = std::map<fx_core::EffectParameterKey, double>;

// The whole of `text` as a finite number; nothing for anything else.
[[nodiscard]] std::optional<double> parse_number(std::string_view text);

// The kind whose JSON name is `name` ("stereo_chorus").
[[nodiscard]] std::optional<fx_core::EffectKindTag> kind_named(std::string_view name);

// The parameter key whose JSON name is `name` ("mix").
[[nodiscard]] std::optional<fx_core::EffectParameterKey> key_named(std::string_view name);

// Reads the KEY VALUE pair of a `--set KEY VALUE` argument into `values`
// (a later pair of the same key wins). Nothing is stored when the key is
// unknown or the value not a finite number; the refusal says which.
[[nodiscard]] std::expected<void, std::string>
read_parameter(std::string_view key, std::string_view value, ParameterValues& values);

// The input (id 0) and one node (id 1) of `kind` fed by it at gain 1, with
// `values` as its parameters, as the output; the schema the newest of them
// needs.
[[nodiscard]] fx_core::EffectGraphDocument single_node_graph(fx_core::EffectKind kind,
                                                             const ParameterValues& values);

} // namespace effect_graph_cli
