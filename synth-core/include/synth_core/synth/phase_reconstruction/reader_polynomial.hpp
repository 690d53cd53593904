// What the reader-polynomial completion of a stable panel exchanges with the
// wavetable mixture geometry: the classified entries it is handed, the cell
// tables it reads, and its outcome.
//
// The geometry sits above this floor, so the completion sees it through
// ReaderPolynomialGeometry, which the wavetable module implements over a
// bound plan. Reading a table allocates nothing.
#pragma once

#include <synth_core/synth/phase_reconstruction/lanes.hpp>
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/frames/frame.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace synth_core::phase_reconstruction {

// A weight of a classified entry, rate × x + value, x the coordinate its
// selector names (0 the position, 1 the frequency).
struct PolynomialWeight {
    dsp_core::Enclosure rate;
    dsp_core::Enclosure value;
    std::uint8_t selector = 0;
};

// One classified entry: the frame and component (mip level) indices and
// weights A (frame) and B (level).
struct PolynomialEntry {
    std::uint64_t frame = 0;
    std::uint64_t component = 0;
    PolynomialWeight a;
    PolynomialWeight b;
};

inline constexpr std::size_t polynomial_entries = 4;

// A component's cell table: `count` degree-7 cells over one period, cell k a
// polynomial of the local coordinate u in [0, 1] over [k/count, (k+1)/count).
struct CellTable {
    std::span<const dsp_core::FrameCell> cells;
    std::uint64_t count = 0;
};

class ReaderPolynomialGeometry {
public:
    // The cell table of `frame` at component (level) `component`; none when
    // either does not exist.
    [[nodiscard]] virtual std::optional<CellTable>
    cell_table(std::uint64_t frame, std::uint64_t component) const noexcept = 0;

    // l, the largest distance of any cell table from the series it stands
    // for: the allowance the cells' own error adds per unit of amplitude.
    [[nodiscard]] virtual double cell_error() const noexcept = 0;

protected:
    ReaderPolynomialGeometry() = default;
    ReaderPolynomialGeometry(const ReaderPolynomialGeometry&) = default;
    ReaderPolynomialGeometry& operator=(const ReaderPolynomialGeometry&) = default;
    ~ReaderPolynomialGeometry() = default;
};

// Declined (another completion path takes the panel), the panel's eight
// lanes, or a failure (always WorkBudgetExceeded).
struct ReaderPolynomialOutcome {
    struct Declined {
        friend bool operator==(const Declined&, const Declined&) = default;
    };
    std::variant<Declined, LaneEnclosures, PhaseMixtureFailure> value;

    [[nodiscard]] bool declined() const noexcept { return std::holds_alternative<Declined>(value); }
    [[nodiscard]] const LaneEnclosures* admitted() const noexcept {
        return std::get_if<LaneEnclosures>(&value);
    }
    [[nodiscard]] const PhaseMixtureFailure* failed() const noexcept {
        return std::get_if<PhaseMixtureFailure>(&value);
    }
};

} // namespace synth_core::phase_reconstruction
