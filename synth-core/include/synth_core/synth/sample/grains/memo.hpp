// A grain cloud's cache of window values. Grains whose windows are equal
// (length, width and skew bits, shape) share a memo id; their values are
// kept in a direct-mapped table keyed by (id, age). A cloud whose windows
// are fixed when the patch is compiled reads its birth-bound table instead.
// The memo never changes a value, it only saves computing it.
//
// Layout for a grain capacity a (`layout`): no memo below 4; else a budget
// of 40 × P bytes, P the smallest power of two >= 64 a, of which the a key
// entries take 32 bytes each and the rest, at 16 bytes an entry, holds c
// value entries; the value capacity is the largest power of two <= c and
// the mask that capacity - 1. A capacity above 64 is refused.
#pragma once

#include <synth_core/synth/sample/grains/window.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace synth_core {

enum class GrainLayoutError : std::uint8_t {
    CapacityOutOfRange,
    MemoDoesNotFit,
};

// "grain capacity must be 1 to 64" / "grain window memo does not fit its
// budget".
[[nodiscard]] std::string_view message(GrainLayoutError error) noexcept;

struct GrainMemoLayout {
    std::uint64_t key_entries = 0;
    std::uint64_t key_bytes = 0;
    std::uint64_t value_entries = 0;
    std::uint64_t value_bytes = 0;
    std::uint64_t value_mask = 0;
    std::uint64_t value_capacity = 0;
    friend constexpr bool operator==(const GrainMemoLayout&, const GrainMemoLayout&) = default;
};

// Which form of the resource plan's shared storage holds the birth-bound
// table; `None` without a table.
enum class GrainBoundSelector : std::uint8_t {
    First = 0,
    Second = 1,
    None = 2,
};

// What a grain takes from the memo at its birth.
struct GrainMemoEntry {
    std::uint32_t id = 0; // 0: none
    bool masked = false;  // index = age & mask (else the age itself)
    bool bound = false;   // the window is the birth-bound table
    friend constexpr bool operator==(const GrainMemoEntry&, const GrainMemoEntry&) = default;
};

struct GrainWindowMemo {
    static constexpr std::uint64_t key_entry_bytes = 32;
    static constexpr std::uint64_t value_entry_bytes = 16;
    static constexpr std::uint64_t largest_capacity = 64;
    static constexpr std::uint64_t smallest_memo_capacity = 4;

    struct Key {
        std::uint64_t length = 0;
        std::uint32_t width_bits = 0;
        std::uint32_t skew_bits = 0;
        std::uint8_t shape = 0;
        std::uint32_t id = 0; // 0: empty
        friend constexpr bool operator==(const Key&, const Key&) = default;
    };
    struct Value {
        std::uint64_t key = 0; // id × 2^32 + age; 0 never matches (ids start at 1)
        double value = 0.0;
        friend constexpr bool operator==(const Value&, const Value&) = default;
    };

    GrainBoundSelector selector = GrainBoundSelector::None;
    std::shared_ptr<const GrainBirthBoundTable> table;
    std::vector<Key> keys;
    std::vector<Value> values;
    std::uint64_t value_mask = 0;
    std::size_t replacement = 0;
    std::uint32_t next_id = 1; // 0: no more ids

    [[nodiscard]] static std::expected<GrainMemoLayout, GrainLayoutError>
    layout(std::uint64_t capacity) noexcept;

    // Empty keys and values as `layout` counts them (this allocates); a
    // table is kept only with a selector other than `None`.
    [[nodiscard]] static GrainWindowMemo make(const GrainMemoLayout& layout,
                                              GrainBoundSelector selector,
                                              std::shared_ptr<const GrainBirthBoundTable> table);

    [[nodiscard]] bool has_table() const noexcept { return table != nullptr; }

    // A grain's memo fields for `window` born `interval` frames after the
    // one before: bound when the table's key names the window; else,
    // unless the memo has no keys or the window is the triangle, the id of
    // an equal key or a new id in the entry at the replacement index (while
    // ids last); masked when the value capacity >= interval × key entries.
    [[nodiscard]] GrainMemoEntry lookup(const GrainWindow& window, double interval) noexcept;

    // The window value of a grain at `age` through the memo (`id` not 0):
    // the entry at its index answers when its key matches, else the value
    // is computed and kept there; an index beyond the value entries is
    // computed alone.
    [[nodiscard]] double value(const GrainWindow& window, GrainMemoEntry entry,
                               std::uint64_t age) noexcept;

    // Takes `other`'s keys, values, mask, replacement index and next id;
    // key or value tables of other lengths are a program fault.
    void copy_from(const GrainWindowMemo& other) noexcept;
};

} // namespace synth_core
