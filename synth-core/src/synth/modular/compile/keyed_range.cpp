// The two bounds of a key pair in a sorted table of route entries.
#include <synth_core/synth/modular/compile/keyed_range.hpp>

#include <algorithm>
#include <utility>

namespace synth_core::modular {
namespace {

using Key = std::pair<std::uint64_t, std::uint64_t>;

// Finds the run of route entries that share one (node, position) key, by two binary searches over
// a table sorted by that pair, node first. `lower` gives the index where the run starts and
// `upper` the index just past it.
[[nodiscard]] Key key_of(const MacroRouteEntry& entry) noexcept {
    return {entry.node, entry.position};
}

} // namespace

std::size_t KeyedRange::lower(std::span<const MacroRouteEntry> records, std::uint64_t node,
                              std::uint64_t position) noexcept {
    const Key key{node, position};
    const auto bound =
        std::partition_point(records.begin(), records.end(),
                             [&key](const MacroRouteEntry& entry) { return key_of(entry) < key; });
    return static_cast<std::size_t>(bound - records.begin());
}

// With keys (1,0), (1,2), (1,2), (3,0), the key (1,2) gives lower 1 and upper 3; the absent key
// (2,0) gives 3 for both, an empty range.
std::size_t KeyedRange::upper(std::span<const MacroRouteEntry> records, std::uint64_t node,
                              std::uint64_t position) noexcept {
    const Key key{node, position};
    const auto bound =
        std::partition_point(records.begin(), records.end(), [&key](const MacroRouteEntry& entry) {
            return !(key < key_of(entry));
        });
    return static_cast<std::size_t>(bound - records.begin());
}

} // namespace synth_core::modular
