// Names, structural equality and parameter lists of the effect node kinds.
#include <fx_core/graph/effect_kind.hpp>

#include <fx_core/graph/json_text.hpp>

#include "graph/kind_registry.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>

namespace fx_core {
namespace {

// Checks the registry's parameter rows at compile time and answers questions about a kind at run
// time: its names, its parameter list, and whether two kinds have the same structure. Names come
// from tables indexed by enumerator value, and parameter lists start as copies of the registry
// rows that are then fitted to the kind's own settings.
[[nodiscard]] constexpr bool is_whole(double value) {
    return static_cast<double>(static_cast<long long>(value)) == value;
}

[[nodiscard]] constexpr bool has_key(std::span<const EffectParameterDescriptor> rows,
                                     EffectParameterKey key) {
    return std::ranges::any_of(rows, [key](const auto& row) { return row.key == key; });
}

// Every row's domain is not empty and holds its default; integer rows have
// whole bounds and default; no key appears twice in a kind; a key that
// raises the schema belongs to the kind.
[[nodiscard]] constexpr bool kind_row_sound(const KindRow& kind) {
    const auto rows = kind.descriptors;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const EffectParameterDescriptor& row = rows[i];
        // The negated form also refuses a NaN bound or default, since comparisons with NaN are
        // false.
        if (!(row.minimum <= row.default_value && row.default_value <= row.maximum) ||
            row.smoothing_ms < 0.0) {
            return false;
        }
        if (row.integer &&
            !(is_whole(row.minimum) && is_whole(row.maximum) && is_whole(row.default_value))) {
            return false;
        }
        // Looking only at the rows before this one is enough, because the later row of a duplicate
        // pair finds the earlier one.
        if (has_key(rows.first(i), row.key)) {
            return false;
        }
    }
    return std::ranges::all_of(kind.raise.keys, [rows](auto key) { return has_key(rows, key); });
}
static_assert(std::ranges::all_of(kind_rows, kind_row_sound));

// The tables must follow the order of their enumerators. A value past the end trips the invariant
// instead of reading outside the table.
template <typename Enum, std::size_t N>
std::string_view name_in(const std::array<std::string_view, N>& names, Enum value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    LUTMORA_INVARIANT(index < names.size(), "every effect kind setting has its name");
    return names[index];
}

constexpr std::array<std::string_view, 5> shape_names{"peak", "low_shelf", "high_shelf", "lowpass",
                                                      "highpass"};
constexpr std::array<std::string_view, 4> clipper_names{"cubic", "tanh", "hard", "asymmetric"};
constexpr std::array<std::string_view, 4> lookahead_names{"off", "short", "medium", "long"};

// The echo's delay reaches up to the node's own capacity.
constexpr double echo_default_delay_ms = 350.0;

} // namespace

std::string_view kind_name(EffectKindTag tag) noexcept {
    return kind_row(tag).name;
}

std::string_view shape_name(FilterBandShape shape) noexcept {
    return name_in(shape_names, shape);
}

void serialize(FilterBandShape shape, std::string& out) {
    json::append_quoted(out, shape_name(shape));
}

std::string_view mode_name(SoftClipperMode mode) noexcept {
    return name_in(clipper_names, mode);
}

std::string_view lookahead_name(ExpanderLookahead lookahead) noexcept {
    return name_in(lookahead_names, lookahead);
}

// Works on a copy, so the changes for one node's settings never reach the shared registry rows.
std::vector<EffectParameterDescriptor> EffectKind::parameter_descriptors() const {
    const auto rows = kind_row(tag_).descriptors;
    std::vector<EffectParameterDescriptor> list(rows.begin(), rows.end());
    // The equalizer node's request counts on this: it reads two values for the cutoff shapes and
    // three for the others.
    if (tag_ == EffectKindTag::Equalizer &&
        (band_shape() == FilterBandShape::Lowpass || band_shape() == FilterBandShape::Highpass)) {
        // Cutoff filters have no gain.
        std::erase_if(list, [](const auto& row) { return row.key == EffectParameterKey::GainDb; });
    }
    if (tag_ == EffectKindTag::Echo) {
        for (EffectParameterDescriptor& row : list) {
            if (row.key == EffectParameterKey::DelayMs) {
                const double capacity = maximum_delay_ms_;
                row.maximum = capacity;
                // The default follows the capacity down so that it stays within the maximum: a
                // capacity of 200 ms gives a default of 200, one of 2000 ms gives 350.
                row.default_value = std::min(capacity, echo_default_delay_ms);
            }
        }
    }
    return list;
}

// Compares the tags first and then only the setting that matters for that tag, so other fields may
// differ without making the structures differ.
bool EffectKind::same_structure(const EffectKind& a, const EffectKind& b) noexcept {
    if (a.tag_ != b.tag_) {
        return false;
    }
    switch (a.tag_) {
    case EffectKindTag::Equalizer:
    case EffectKindTag::SoftClipper:
    case EffectKindTag::Expander:
        return a.mode_ == b.mode_;
    case EffectKindTag::Phaser:
        return a.stages_ == b.stages_;
    case EffectKindTag::Echo:
        // Comparing bits makes a NaN equal to an identical NaN, and keeps 0.0 and -0.0 apart.
        return std::bit_cast<std::uint32_t>(a.maximum_delay_ms_) ==
               std::bit_cast<std::uint32_t>(b.maximum_delay_ms_);
    default:
        return true;
    }
}

} // namespace fx_core
