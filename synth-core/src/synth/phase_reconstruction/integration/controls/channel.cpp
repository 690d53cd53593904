// The control channel evaluations over their set-once tables.
#include "synth/phase_reconstruction/integration/controls/channel.hpp"

#include "synth/phase_reconstruction/enclosure_constants.hpp"

#include "synth/phase_reconstruction/binomial.hpp"

#include <base_core/invariant.hpp>
#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/enclosure/packed.hpp>

#include <span>

namespace synth_core::phase_reconstruction {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

using phase_reconstruction::enclosure_constants::one;
using phase_reconstruction::enclosure_constants::zero;

} // namespace

// The public constructors delegate here. A bare cell pointer no longer tells which table it came
// from, so kind must match it: index() lays out its cells by kind_ alone.
ChannelView::ChannelView(const ChannelCoefficients& coefficients, ScaledCell* cells,
                         ChannelTable kind, std::uint64_t degree) noexcept
    : coefficients_(&coefficients), cells_(cells), kind_(kind), degree_(degree) {
    LUTMORA_INVARIANT(degree < channel_terms, "a control channel has degree 19 at most");
}

ChannelView::ChannelView(const ChannelCoefficients& coefficients, ValueTable& table,
                         std::uint64_t degree) noexcept
    : ChannelView(coefficients, table.data(), ChannelTable::Value, degree) {}

ChannelView::ChannelView(const ChannelCoefficients& coefficients, DerivativeTable& table,
                         std::uint64_t degree) noexcept
    : ChannelView(coefficients, table.data(), ChannelTable::Derivative, degree) {}

ChannelView::ChannelView(const ChannelCoefficients& coefficients, GeneralTable& table,
                         std::uint64_t degree) noexcept
    : ChannelView(coefficients, table.data(), ChannelTable::General, degree) {}

// Maps (n, a) to a slot of the table in use. In the general table (3, 1) lands at 1 + 3 * 4 / 2 =
// 7, and the last cell (19, 19) at 19 + 190 = 209.
std::size_t ChannelView::index(std::size_t n, std::size_t a) const noexcept {
    LUTMORA_INVARIANT(n < channel_terms && a <= n, "a scaled coefficient cell lies in its table");
    switch (kind_) {
    case ChannelTable::Value:
        LUTMORA_INVARIANT(a == 0, "the value table serves order 0 only");
        return n;
    case ChannelTable::Derivative:
        LUTMORA_INVARIANT(a == 1, "the derivative table serves order 1 only");
        // With a = 1 the check a <= n above already forces n >= 1, so the subtraction cannot wrap.
        return n - 1;
    case ChannelTable::General:
        return a + n * (n + 1) / 2;
    }
    return 0;
}

void ChannelView::init_product_cell(std::size_t n, std::size_t a) noexcept {
    ScaledCell& slot = cells_[index(n, a)];
    if (slot.set) {
        return;
    }
    const Enclosure value = binomial::scaled_coefficient(n, a, (*coefficients_)[n]);
    LUTMORA_INVARIANT(!slot.set, "reentrant init");
    // The flag and the value are stored together, so a set slot always holds its finished
    // coefficient.
    slot = {true, value};
}

Enclosure ChannelView::cell(std::size_t n, std::size_t a) noexcept {
    init_product_cell(n, a);
    return cells_[index(n, a)].value;
}

// For degree 3 and a = 1 the accumulator starts as 3 c_3, becomes 3 c_3 x + 2 c_2 and ends as 3
// c_3 x^2 + 2 c_2 x + c_1, which is p'(x).
Enclosure ChannelView::horner(std::size_t a, Enclosure x) noexcept {
    // Has to precede the first cell() call: an order above the degree would break the a <= n rule
    // of index().
    if (degree_ < a) {
        return zero;
    }
    const auto top = static_cast<std::size_t>(degree_);
    Enclosure acc = cell(top, a);
    // The test compares before it decrements, so the body sees top - 1 down to a, and not at all
    // when top equals a; the unsigned n is never compared after wrapping below 0.
    for (std::size_t n = top; n-- > a;) {
        acc = interval::add_exact_zero(interval::mul_exact_zero(acc, x), cell(n, a));
    }
    return acc;
}

Enclosure ChannelView::value(Enclosure x) noexcept {
    return horner(0, x);
}

Enclosure ChannelView::derivative(Enclosure x) noexcept {
    return horner(1, x);
}

Enclosure ChannelView::taylor_coefficient(std::size_t a, Enclosure x) noexcept {
    LUTMORA_INVARIANT(a < channel_terms, "a Taylor order lies within the channel degree");
    return horner(a, x);
}

Enclosure ChannelView::value_widened(Enclosure x) noexcept {
    // Neither x nor the table is touched here, so the stored bounds come back without a rounding
    // step.
    if (degree_ == 0) {
        return (*coefficients_)[0];
    }
    return polynomial_widened(x);
}

Enclosure ChannelView::polynomial_widened(Enclosure x) noexcept {
    const Enclosure v = horner(0, x);
    // An exact zero skips the product so that later exact-zero tests still recognise it.
    return interval::is_exact_zero(v) ? v : interval::mul(v, one);
}

// From degree 1 on this needs a view over the general table, because it reads cells of several
// orders.
ChannelCoefficients ChannelView::taylor_coefficients(bool vector, Enclosure x) noexcept {
    ChannelCoefficients out{};
    if (!vector || degree_ == 0) {
        for (std::size_t a = 0; a < channel_terms; ++a) {
            out[a] = horner(a, x);
        }
        return out;
    }
    // Row N starts the accumulators; each lower row n advances entries 0 … n
    // by one Horner step, acc_a := cell(n, a) ⊕ (acc_a ⊗ x).
    const auto top = static_cast<std::size_t>(degree_);
    // Entry a then takes part in rows top - 1 down to a, just as in horner(). With top = 3, row 2
    // advances entries 0 to 2, row 1 entries 0 and 1, row 0 entry 0 alone, and entry 3 is already
    // final.
    for (std::size_t a = 0; a <= top; ++a) {
        out[a] = cell(top, a);
    }
    ChannelCoefficients row{};
    for (std::size_t n = top; n-- > 0;) {
        for (std::size_t a = 0; a <= n; ++a) {
            row[a] = cell(n, a);
        }
        // Both spans stop at n + 1 entries: beyond that, row still holds values of the previous
        // row and out holds finished orders.
        dsp_core::packed::horner_step(true, std::span<const Enclosure>(row.data(), n + 1),
                                      std::span<Enclosure>(out.data(), n + 1), x);
    }
    return out;
}

// Since p(x + h s) is the sum of T_a h^a s^a, each order is scaled by its power of h: with h =
// 0.25, T_2 is multiplied by 0.0625.
ChannelCoefficients ChannelView::panel_coefficients(bool vector, Enclosure x,
                                                    Enclosure h) noexcept {
    ChannelCoefficients out{};
    if (degree_ == 0) {
        out[0] = (*coefficients_)[0];
        return out;
    }
    const ChannelCoefficients t = taylor_coefficients(vector, x);
    Enclosure power = one;
    for (std::size_t a = 0; a < channel_terms; ++a) {
        out[a] = interval::mul_exact_zero(t[a], power);
        // No order follows the last one, so its power is not advanced.
        if (a + 1 < channel_terms) {
            power = interval::mul_exact_zero(power, h);
        }
    }
    return out;
}

} // namespace synth_core::phase_reconstruction
