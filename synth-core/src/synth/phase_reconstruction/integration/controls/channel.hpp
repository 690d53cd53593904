// Control channels: one control quantity of a Moment20 sample (total phase,
// amplitude, frequency or position) as a polynomial p(t) = c_0 + c_1 t + … +
// c_19 t^19 in the time t of the sample (output samples from its middle, the
// sample being [-0.5, 0.5]), with enclosure coefficients.
//
// The evaluations read binomially scaled coefficients C(n, a) ⊗ c_n from a
// table of set-once cells, filled on first use, so each is computed at most
// once per sample however many evaluations ask for it. Three tables exist:
// the value table (a = 0, 20 cells), the derivative table (a = 1, 19 cells)
// and the general table (every 0 <= a <= n <= 19, 210 cells in triangular
// order, cell (n, a) at a + n(n + 1)/2).
//
// Writing ⊗ and ⊕ for interval::mul_exact_zero and interval::add_exact_zero,
// the Taylor coefficient of order a at x is the Horner scheme
//   acc = cell(N, a); acc = (acc ⊗ x) ⊕ cell(n, a) for n = N - 1 … a,
// which encloses p^(a)(x)/a! = Σ_{n=a..N} C(n, a) c_n x^(n-a) for every point
// of x. Nothing allocates and nothing fails: non-finite results pass on.
// An order a table cannot serve, an index beyond its bounds or a degree
// above 19 is a program fault; the callers never produce them.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace synth_core::phase_reconstruction {

inline constexpr std::size_t channel_terms = 20;

// c_0 … c_19, or a Taylor form in some local variable.
using ChannelCoefficients = std::array<dsp_core::Enclosure, channel_terms>;

// A set-once slot of a scaled coefficient.
struct ScaledCell {
    bool set = false;
    dsp_core::Enclosure value;

    friend bool operator==(const ScaledCell&, const ScaledCell&) = default;
};

inline constexpr std::size_t value_table_cells = 20;
inline constexpr std::size_t derivative_table_cells = 19;
inline constexpr std::size_t general_table_cells = 210;

using ValueTable = std::array<ScaledCell, value_table_cells>;
using DerivativeTable = std::array<ScaledCell, derivative_table_cells>;
using GeneralTable = std::array<ScaledCell, general_table_cells>;

enum class ChannelTable : std::uint8_t { Value, Derivative, General };

// A channel's coefficients, the table of scaled coefficients it reads and its
// degree N (the highest index whose coefficient is not exactly zero). Both
// the coefficients and the table belong to the caller and outlive the view.
class ChannelView {
public:
    ChannelView(const ChannelCoefficients& coefficients, ValueTable& table,
                std::uint64_t degree) noexcept;
    ChannelView(const ChannelCoefficients& coefficients, DerivativeTable& table,
                std::uint64_t degree) noexcept;
    ChannelView(const ChannelCoefficients& coefficients, GeneralTable& table,
                std::uint64_t degree) noexcept;

    [[nodiscard]] const ChannelCoefficients& coefficients() const noexcept {
        return *coefficients_;
    }
    [[nodiscard]] std::uint64_t degree() const noexcept { return degree_; }
    [[nodiscard]] ChannelTable table() const noexcept { return kind_; }
    // The table the view reads, by identity.
    [[nodiscard]] const ScaledCell* cells() const noexcept { return cells_; }

    // Fills cell (n, a) with C(n, a) ⊗ c_n unless it is set. A cell found set
    // while its own value was being computed is the fault "reentrant init".
    void init_product_cell(std::size_t n, std::size_t a) noexcept;

    // Cell (n, a), filled first when clear.
    [[nodiscard]] dsp_core::Enclosure cell(std::size_t n, std::size_t a) noexcept;

    // p(x) (order 0: the value or the general table), p'(x) (order 1: the
    // derivative or the general table), and p^(a)(x)/a! (the general table;
    // exactly [0, 0] above the degree).
    [[nodiscard]] dsp_core::Enclosure value(dsp_core::Enclosure x) noexcept;
    [[nodiscard]] dsp_core::Enclosure derivative(dsp_core::Enclosure x) noexcept;
    [[nodiscard]] dsp_core::Enclosure taylor_coefficient(std::size_t a,
                                                         dsp_core::Enclosure x) noexcept;

    // c_0 as stored for degree 0; otherwise the order-0 coefficient at x
    // times [1, 1] (one more outward step) unless it is exactly zero.
    [[nodiscard]] dsp_core::Enclosure value_widened(dsp_core::Enclosure x) noexcept;

    // The order-0 coefficient at x times [1, 1] unless it is exactly zero,
    // whatever the degree (a degree-0 channel comes out two steps wider than
    // its c_0: once from the cell's factor C(0, 0) = 1, once here).
    [[nodiscard]] dsp_core::Enclosure polynomial_widened(dsp_core::Enclosure x) noexcept;

    // The 20 coefficients p^(a)(x)/a!, a = 0 … 19 (exact zeros above the
    // degree). With `vector` and a degree of at least 1 all orders advance
    // together, one packed Horner step per row of the general table
    // (dsp_core::packed::horner_step, its four-lane form where the processor
    // has AVX2); otherwise one Horner pass per order. Every entry sees the
    // same operations in the same order either way, so both give the same
    // bits.
    [[nodiscard]] ChannelCoefficients taylor_coefficients(bool vector,
                                                          dsp_core::Enclosure x) noexcept;

    // The Taylor form of p(x + h s) in s: coefficient a = T_a ⊗ P with the
    // running power P = [1, 1], then P ⊗ h, T from taylor_coefficients. A
    // degree-0 channel gives c_0 unscaled followed by exact zeros.
    [[nodiscard]] ChannelCoefficients panel_coefficients(bool vector, dsp_core::Enclosure x,
                                                         dsp_core::Enclosure h) noexcept;

private:
    ChannelView(const ChannelCoefficients& coefficients, ScaledCell* cells, ChannelTable kind,
                std::uint64_t degree) noexcept;

    [[nodiscard]] std::size_t index(std::size_t n, std::size_t a) const noexcept;
    [[nodiscard]] dsp_core::Enclosure horner(std::size_t a, dsp_core::Enclosure x) noexcept;

    const ChannelCoefficients* coefficients_;
    ScaledCell* cells_;
    ChannelTable kind_;
    std::uint64_t degree_;
};

// The four channels of one sample as the general integration path reads them
// (0 total phase, 1 amplitude, 2 frequency, 3 position, each over a general
// table) and their validated control allowances E0 … E3 in the same order.
struct MixtureChannels {
    std::array<ChannelView, 4> channels;
    std::array<dsp_core::Enclosure, 4> allowances;
};

} // namespace synth_core::phase_reconstruction
