// The parameter catalogs of the 38 node kinds: which identities a kind
// carries, in the order its values are stored, with each row's label,
// range, default, smoothing time, unit and value flag. The rows are static
// data; a bank kind's catalog is its fixed rows followed by one group of
// member rows per member.
#pragma once

#include <synth_core/synth/modular/patch/node_kind.hpp>
#include <synth_core/synth/modular/patch/node_parameter.hpp>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

namespace synth_core::modular {

// What a row's value is. Only `Hertz` changes how a value is resolved: its
// maximum is lowered to 0.45 × the sample rate.
enum class ParameterUnit : std::uint8_t {
    Hertz = 0,
    Milliseconds = 1,
    Semitones = 2,
    Cents = 3,
    Factor = 4, // plain numbers: ratios, levels, mixes, curvatures, offsets
    Cycles = 5, // phases, 1 = a whole period
    ModulationIndex = 6,
    Choice = 7, // switches, modes, counts and seeds (always integral)
    Decibels = 8,
    DecibelsPerOctave = 9,
    Q = 10,
    PerSecond = 11,
};

// A continuous value; a continuous value whose strictly positive range spans
// decades (described only, treated as continuous); or an integral value,
// rounded half away from zero once resolved.
enum class ParameterFlag : std::uint8_t {
    Continuous = 0,
    Decades = 1,
    Integral = 2,
};

// One catalog row.
struct NodeParameterDescriptor {
    std::string_view label{};
    float minimum = 0.0f;
    float maximum = 0.0f;
    float default_value = 0.0f; // taken when a value is not finite
    float smoothing_ms = 0.0f;  // 0: the value takes effect at once
    NodeParameter parameter{};
    ParameterUnit unit = ParameterUnit::Factor;
    ParameterFlag flag = ParameterFlag::Continuous;

    [[nodiscard]] bool is_integral() const noexcept { return flag == ParameterFlag::Integral; }

    friend bool operator==(const NodeParameterDescriptor&,
                           const NodeParameterDescriptor&) = default;
};

namespace detail {
struct KindLayout;
} // namespace detail

// The catalog of one kind and variant byte: a view over the static rows,
// each row formed on reading. An empty catalog for a kind without
// parameters, and for a bank kind whose member count is 0 or above its
// maximum.
class NodeCatalog {
public:
    NodeCatalog() = default;

    [[nodiscard]] std::size_t size() const noexcept {
        return fixed_rows_ + members_ * member_rows_;
    }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    // Row `position`; a position at or past the end is a program fault.
    [[nodiscard]] NodeParameterDescriptor operator[](std::size_t position) const noexcept;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = NodeParameterDescriptor;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        Iterator(const NodeCatalog* catalog, std::size_t position) noexcept
            : catalog_(catalog), position_(position) {}
        [[nodiscard]] NodeParameterDescriptor operator*() const noexcept {
            return (*catalog_)[position_];
        }
        Iterator& operator++() noexcept {
            ++position_;
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator before = *this;
            ++position_;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept {
            return a.position_ == b.position_;
        }

    private:
        const NodeCatalog* catalog_ = nullptr;
        std::size_t position_ = 0;
    };
    [[nodiscard]] Iterator begin() const noexcept { return Iterator(this, 0); }
    [[nodiscard]] Iterator end() const noexcept { return Iterator(this, size()); }

private:
    friend NodeCatalog node_parameter_catalog(NodeKindTag kind, std::uint8_t variant) noexcept;
    NodeCatalog(const detail::KindLayout* layout, std::size_t fixed_rows, std::size_t member_rows,
                std::size_t members) noexcept
        : layout_(layout), fixed_rows_(fixed_rows), member_rows_(member_rows), members_(members) {}

    const detail::KindLayout* layout_ = nullptr;
    std::size_t fixed_rows_ = 0;
    std::size_t member_rows_ = 0;
    std::size_t members_ = 0;
};

// The catalog of `kind` for its variant byte: the member count of a bank
// kind (Unison, Additive, SpectralMorph, SampleHoldBank, TriggerDelay,
// SequentialSwitch, ControlSequencer, FunctionGenerator); for a comb
// resonator 0 (`feedback`) selects the feedback rows and any other value the
// decay rows; for a slew an odd value (`exponential`) the time constants
// and an even one (`linear`) the rates; ignored by every other kind.
[[nodiscard]] NodeCatalog node_parameter_catalog(NodeKindTag kind, std::uint8_t variant) noexcept;

// The variant byte a node kind's payload gives its catalog (0 for the kinds
// that ignore it).
[[nodiscard]] std::uint8_t catalog_variant(const ModularNodeKind& kind) noexcept;

// The catalog of a node kind with its payload.
[[nodiscard]] NodeCatalog node_parameter_catalog(const ModularNodeKind& kind) noexcept;

// The most members a bank kind's catalog takes; 0 for the other kinds.
[[nodiscard]] std::uint8_t maximum_members(NodeKindTag kind) noexcept;

// The position of the first row whose identity equals `parameter` (same id,
// and for an indexed id the same index), or nothing. A member identity whose
// index is not below the member count is not found. Bank kinds compute a
// member's position (the first member row, plus the members before it times
// the rows per member, plus its row within the member) without searching;
// the answer is the one a search in order gives.
[[nodiscard]] std::optional<std::size_t> catalog_position(NodeKindTag kind, std::uint8_t variant,
                                                          NodeParameter parameter) noexcept;

} // namespace synth_core::modular
