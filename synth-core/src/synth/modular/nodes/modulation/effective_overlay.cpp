// Building, applying and restoring a node's modulation overlay.
#include <synth_core/synth/modular/nodes/modulation/modulation_overlay.hpp>

#include "contiguous/dense_kernels.hpp"

#include <synth_core/synth/modular/nodes/laws/node_law.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace synth_core::modular {
namespace {

// Calls `visit(target index, parameter position, expression index)` for each
// target in order: the dense runs one after the other, else the scattered
// list.
template <typename Visit>
void for_each_target(const ModulationPlan& plan, Visit visit) {
    // The target index counts on across the runs and into the scattered list. Bounds and saved
    // bases are stored by this index, so every walk over the plan has to keep this order.
    std::size_t target = 0;
    for (const DenseRun& run : plan.dense) {
        for (std::size_t k = 0; k < run.length(); ++k) {
            visit(target++, run.first_parameter + k, run.expressions[k]);
        }
    }
    for (const ScatteredTarget& scattered : plan.scattered) {
        visit(target++, scattered.parameter, scattered.expression);
    }
}

// A table pays off only when expressions are shared between targets. With 3 expressions and 8
// targets it holds 3 values; with 8 and 8 the length is 0, and each target evaluates its own
// expression.
[[nodiscard]] std::size_t table_length(const ModulationPlan& plan) noexcept {
    const std::size_t expressions = plan.expression_count();
    return expressions < plan.target_count() ? expressions : 0;
}

// Both comparisons are false for NaN, so a NaN passes through unchanged, as it does in the
// binary32 kernels.
[[nodiscard]] double clamped(double value, const OverlayBound& bound) noexcept {
    const auto minimum = static_cast<double>(bound.minimum);
    const auto maximum = static_cast<double>(bound.maximum);
    value = minimum > value ? minimum : value;
    return maximum < value ? maximum : value;
}

// Lowers the maximum of a Hertz row by the same rule NodeLaw uses when it resolves values, so
// modulation cannot push a frequency past the limit for the sample rate. The minimum is taken as
// it stands.
[[nodiscard]] OverlayBound bound_of(const NodeParameterDescriptor& row,
                                    float sample_rate) noexcept {
    float maximum = row.maximum;
    if (row.unit == ParameterUnit::Hertz) {
        const float cap = NodeLaw::frequency_limit(sample_rate);
        if (std::isnan(maximum) || maximum > cap) {
            maximum = cap;
        }
    }
    return OverlayBound{row.minimum, maximum};
}

// The vector kernels need their instruction set on the running processor. The stored kernel comes
// from select_kernel or use_kernel, and both consult the processor features.
void run_kernel(DenseKernel kernel, const dense_kernels::Run& run) noexcept {
    switch (kernel) {
    case DenseKernel::Portable:
        dense_kernels::portable(run);
        return;
    case DenseKernel::FourLanes:
        dense_kernels::four_lanes(run);
        return;
    case DenseKernel::EightLanes:
        dense_kernels::eight_lanes(run);
        return;
    }
}

} // namespace

// Sizes all the storage an overlay needs, so that applying and restoring only write into existing
// memory. A plan without targets gives no overlay.
std::optional<ModulationOverlay>
ModulationOverlay::build(const ModulationPlan& plan, const NodeCatalog& catalog,
                         std::size_t parameters,
                         const std::optional<ModulationStorageLayout>& layout, float sample_rate) {
    LUTMORA_INVARIANT(layout.has_value() == plan.has_targets(), "modulation storage topology");
    if (!layout) {
        return std::nullopt;
    }
    const std::size_t targets = plan.target_count();
    LUTMORA_INVARIANT(layout->targets == targets, "modulation target count");
    LUTMORA_INVARIANT(layout->expressions == table_length(plan), "modulation expression count");
    // The kernels and table lookups use expression indices without a check of their own, so the
    // indices are checked here.
    LUTMORA_INVARIANT(!plan.any_over_limit(plan.expression_count()),
                      "a modulation target names one of the plan's expressions");
    LUTMORA_INVARIANT(parameters == catalog.size(), "modulated parameters follow their catalog");

    ModulationOverlay overlay;
    overlay.law_ = layout->native_mapping ? OverlayLaw::NativeMapping : OverlayLaw::LegacyOffsets;
    // binary32_bases is an element count, while binary64_bases below is used as a yes or no. The
    // binary32 path later requires this count to equal the number of targets.
    overlay.saved_bases_.assign(layout->binary32_bases, 0.0f);
    if (layout->expressions != 0) {
        // Native mapping stores a high and a low part for each expression, hence two entries
        // instead of one.
        const std::size_t width = layout->native_mapping ? 2 : 1;
        overlay.expression_table_.emplace(layout->expressions * width, 0.0);
    }
    if (layout->binary64_bases) {
        overlay.wide_bases_.emplace(targets, 0.0);
    }
    overlay.bounds_.resize(targets);
    for_each_target(plan, [&](std::size_t target, std::uint64_t position, std::uint64_t) {
        LUTMORA_INVARIANT(position < parameters, "a modulation target lies within its parameters");
        const OverlayBound bound = bound_of(catalog[position], sample_rate);
        // The check sees the bound after the Hertz cap, so a row whose minimum lies above the cap
        // fails here. A NaN on either side fails too.
        LUTMORA_INVARIANT(bound.minimum <= bound.maximum,
                          "a modulation bound's minimum lies below its maximum");
        overlay.bounds_[target] = bound;
    });
    // One kernel serves all runs of the plan and is picked by the longest. Shorter runs still work
    // with it, because a vector kernel hands what does not fill a block to the portable form.
    overlay.kernel_ = DenseTargets::select_kernel(plan.longest_run(), dsp_core::cpu::features());
    return overlay;
}

// Compares sizes and the law only, not which parameters or expressions the plan names. Two plans
// of the same shape therefore both fit.
bool ModulationOverlay::fits(const ModulationPlan& plan) const noexcept {
    const std::size_t targets = plan.target_count();
    // Where binary64 bases exist they are the ones counted, and the binary32 bases are ignored.
    const std::size_t saved = wide_bases_ ? wide_bases_->size() : saved_bases_.size();
    const std::size_t width = law_ == OverlayLaw::NativeMapping ? 2 : 1;
    const bool same_law = (law_ == OverlayLaw::NativeMapping) == plan.native_mapping;
    return saved == targets && bounds_.size() == targets && same_law &&
           expression_table_size() == table_length(plan) * width;
}

// Having no overlay is a match only for a plan that has no targets.
bool ModulationOverlay::matches(const std::optional<ModulationOverlay>& overlay,
                                const ModulationPlan& plan) noexcept {
    if (!overlay) {
        return !plan.has_targets();
    }
    return plan.has_targets() && overlay->fits(plan);
}

// Evaluates the shared expressions first, then walks the dense runs and the scattered targets,
// saving each parameter before offsetting it. It does not look at whether an overlay is already
// active: a second apply without a restore in between would save modulated values as bases, so
// callers must alternate the two.
template <typename Source>
void ModulationOverlay::apply_narrow(std::span<float> parameters, const ModulationPlan& plan,
                                     std::span<const Source> sources) noexcept {
    const std::size_t targets = plan.target_count();
    LUTMORA_INVARIANT(saved_bases_.size() == targets && bounds_.size() == targets,
                      "a voice overlay has one binary32 base per target");
    const std::size_t expressions = table_length(plan);
    LUTMORA_INVARIANT(expression_table_size() ==
                          expressions * (law_ == OverlayLaw::NativeMapping ? 2 : 1),
                      "voice expression table must match its plan");
    // The value of an expression for binary32 parameters: the legacy value,
    // or under native mapping the double-double value rounded once.
    const auto value_of = [&](const ModulationExpression& expression) {
        // The native evaluation is compiled only for binary64 sources. The binary32 entry point
        // requires the legacy law, so its instance never needs it.
        if constexpr (std::is_same_v<Source, double>) {
            if (law_ == OverlayLaw::NativeMapping) {
                return expression.evaluate_native(sources).value();
            }
        }
        return expression.evaluate(sources);
    };
    // Without a table the expression count is 0, so the loop below does not touch the null
    // pointer.
    double* table = expression_table_ ? expression_table_->data() : nullptr;
    for (std::size_t e = 0; e < expressions; ++e) {
        table[e] = value_of(plan.expressions[e]);
    }
    std::size_t target = 0;
    for (const DenseRun& run : plan.dense) {
        LUTMORA_INVARIANT(run.first_parameter + run.length() <= parameters.size(),
                          "a dense run lies within its parameters");
        // The kernels gather values from the table by index and cannot run without one. The other
        // branch evaluates per target and uses the same apply_one step, so the clamping and the
        // saved bases follow the same rules.
        if (table != nullptr) {
            run_kernel(kernel_,
                       dense_kernels::Run{parameters.data() + run.first_parameter,
                                          saved_bases_.data() + target, bounds_.data() + target,
                                          table, run.expressions.data(), run.length()});
        } else {
            for (std::size_t k = 0; k < run.length(); ++k) {
                dense_kernels::apply_one(parameters[run.first_parameter + k],
                                         saved_bases_[target + k], bounds_[target + k],
                                         value_of(plan.expressions[run.expressions[k]]));
            }
        }
        // Moves on to the next run's slice of bases and bounds. After runs of 5 and 3 targets, the
        // second used entries 5 to 7 and the scattered targets start at 8.
        target += run.length();
    }
    for (const ScatteredTarget& scattered : plan.scattered) {
        LUTMORA_INVARIANT(scattered.parameter < parameters.size(),
                          "a modulation target lies within its parameters");
        const double value = table != nullptr ? table[scattered.expression]
                                              : value_of(plan.expressions[scattered.expression]);
        dense_kernels::apply_one(parameters[scattered.parameter], saved_bases_[target],
                                 bounds_[target], value);
        ++target;
    }
    active_ = true;
}

// Accepts the legacy law only, since native mappings are evaluated from binary64 sources.
void ModulationOverlay::apply_binary32(std::span<float> parameters, const ModulationPlan& plan,
                                       std::span<const float> sources) noexcept {
    LUTMORA_INVARIANT(law_ == OverlayLaw::LegacyOffsets,
                      "binary64 mappings modulate from binary64 signals");
    apply_narrow(parameters, plan, sources);
}

void ModulationOverlay::apply_smoothed(std::span<float> parameters, const ModulationPlan& plan,
                                       std::span<const double> sources) noexcept {
    apply_narrow(parameters, plan, sources);
}

// Puts the saved bases back. Whatever was written to a modulated parameter since the apply is
// overwritten. The plan must be the one used to apply, because the bases are stored by target
// order and carry no positions.
void ModulationOverlay::restore(std::span<float> parameters, const ModulationPlan& plan) noexcept {
    // Without an active overlay the saved bases are stale or still zero, so copying them would
    // destroy the parameters. This also makes a repeated restore harmless.
    if (!active_) {
        return;
    }
    LUTMORA_INVARIANT(saved_bases_.size() == plan.target_count(),
                      "a voice overlay has one binary32 base per target");
    // Bases go back in the order they were saved, which gives the original values only if each
    // parameter is targeted at most once.
    std::size_t target = 0;
    for (const DenseRun& run : plan.dense) {
        LUTMORA_INVARIANT(run.first_parameter + run.length() <= parameters.size(),
                          "a dense run lies within its parameters");
        std::copy_n(saved_bases_.begin() + static_cast<std::ptrdiff_t>(target), run.length(),
                    parameters.begin() + static_cast<std::ptrdiff_t>(run.first_parameter));
        target += run.length();
    }
    for (const ScatteredTarget& scattered : plan.scattered) {
        LUTMORA_INVARIANT(scattered.parameter < parameters.size(),
                          "a modulation target lies within its parameters");
        parameters[scattered.parameter] = saved_bases_[target++];
    }
    active_ = false;
}

// The binary64 counterpart of apply_narrow: it works target by target without the run kernels, and
// keeps its bases in the wide storage. The same rule holds that a restore must come before the
// next apply.
void ModulationOverlay::apply_binary64(std::span<double> parameters, const ModulationPlan& plan,
                                       std::span<const double> sources) noexcept {
    LUTMORA_INVARIANT(wide_bases_.has_value(), "compiled wide modulation bases");
    LUTMORA_INVARIANT(wide_bases_->size() == plan.target_count() &&
                          bounds_.size() == plan.target_count(),
                      "modulation target count");
    const bool native = law_ == OverlayLaw::NativeMapping;
    const std::size_t expressions = table_length(plan);
    if (native) {
        LUTMORA_INVARIANT(expression_table_size() == 2 * expressions,
                          "compiled native mapping scratch");
    } else {
        LUTMORA_INVARIANT(expression_table_size() == expressions, "compiled legacy offset owner");
    }
    // An expression's offset: the double-double value under native mapping,
    // else the compensated value (its low part 0).
    const auto offset_of = [&](const ModulationExpression& expression) {
        return native ? expression.evaluate_native(sources)
                      : DoubleDouble{expression.evaluate_compensated(sources), 0.0};
    };
    double* table = expression_table_ ? expression_table_->data() : nullptr;
    for (std::size_t e = 0; e < expressions; ++e) {
        const DoubleDouble value = offset_of(plan.expressions[e]);
        if (native) {
            // The two parts sit side by side: expression 3 uses entries 6 and 7. The lookup
            // further down relies on this layout.
            table[2 * e] = value.high;
            table[2 * e + 1] = value.low;
        } else {
            table[e] = value.high;
        }
    }
    std::vector<double>& bases = *wide_bases_;
    for_each_target(plan,
                    [&](std::size_t target, std::uint64_t position, std::uint64_t expression) {
                        LUTMORA_INVARIANT(position < parameters.size(),
                                          "a modulation target lies within its parameters");
                        double& parameter = parameters[position];
                        // Saved before the zero test, because restore writes back every target,
                        // including those whose offset was 0.
                        bases[target] = parameter;
                        DoubleDouble offset;
                        if (table == nullptr) {
                            offset = offset_of(plan.expressions[expression]);
                        } else if (native) {
                            offset = DoubleDouble{table[2 * expression], table[2 * expression + 1]};
                        } else {
                            offset = DoubleDouble{table[expression], 0.0};
                        }
                        // A zero offset leaves the parameter exactly as it is, without clamping. A
                        // base outside its bounds therefore stays there until an offset other than
                        // zero arrives.
                        if (offset.high == 0.0 && offset.low == 0.0) {
                            return;
                        }
                        if (native) {
                            // Added in double-double and rounded once.
                            DoubleDouble sum{parameter, 0.0};
                            sum.add(offset.high, offset.low);
                            parameter = clamped(sum.value(), bounds_[target]);
                        } else {
                            parameter = clamped(parameter + offset.high, bounds_[target]);
                        }
                    });
    active_ = true;
}

// Mirrors restore for binary64 parameters: it does nothing unless active, and needs the same plan,
// as the bases are found again by target index.
void ModulationOverlay::restore_binary64(std::span<double> parameters,
                                         const ModulationPlan& plan) noexcept {
    if (!active_) {
        return;
    }
    LUTMORA_INVARIANT(wide_bases_.has_value(), "compiled wide modulation bases");
    for_each_target(plan, [&](std::size_t target, std::uint64_t position, std::uint64_t) {
        LUTMORA_INVARIANT(position < parameters.size(),
                          "a modulation target lies within its parameters");
        parameters[position] = (*wide_bases_)[target];
    });
    active_ = false;
}

// Replaces the kernel chosen at build. The check matters because running a vector kernel on a
// processor without its instructions would raise an illegal instruction fault.
void ModulationOverlay::use_kernel(DenseKernel kernel) noexcept {
    LUTMORA_INVARIANT(DenseTargets::offered(kernel, dsp_core::cpu::features()),
                      "a dense kernel the processor offers");
    kernel_ = kernel;
}

// Copies another overlay's bases, bounds, table, law and active flag into storage this one already
// owns. The shapes are required to match beforehand, since the copies write into the existing
// vectors without resizing them. The kernel is not copied, so this overlay keeps its own choice.
void ModulationOverlay::copy_state_from(const ModulationOverlay& other) noexcept {
    LUTMORA_INVARIANT(other.saved_bases_.size() == saved_bases_.size(),
                      "internal error: entered unreachable code: checkpoint construction shape");
    LUTMORA_INVARIANT(other.wide_bases_.has_value() == wide_bases_.has_value(),
                      "internal error: entered unreachable code: checkpoint modulation parameter "
                      "domain");
    LUTMORA_INVARIANT(!wide_bases_ || other.wide_bases_->size() == wide_bases_->size(),
                      "internal error: entered unreachable code: checkpoint construction shape");
    LUTMORA_INVARIANT(other.bounds_.size() == bounds_.size(),
                      "internal error: entered unreachable code: checkpoint construction shape");
    LUTMORA_INVARIANT(other.expression_table_.has_value() == expression_table_.has_value(),
                      "internal error: entered unreachable code: checkpoint construction shape");
    // Only overlays with a table must already share a law. Without one, the law is simply taken
    // over at the end.
    if (expression_table_) {
        // Entries are one binary64 per expression under the legacy law and
        // a double-double pair under native mapping: the same count of
        // entries means the same shape only under the same law.
        LUTMORA_INVARIANT(other.law_ == law_,
                          "internal error: entered unreachable code: checkpoint offset law");
        LUTMORA_INVARIANT(
            other.expression_table_->size() == expression_table_->size(),
            "internal error: entered unreachable code: checkpoint construction shape");
        std::copy(other.expression_table_->begin(), other.expression_table_->end(),
                  expression_table_->begin());
    }
    std::copy(other.saved_bases_.begin(), other.saved_bases_.end(), saved_bases_.begin());
    if (wide_bases_) {
        std::copy(other.wide_bases_->begin(), other.wide_bases_->end(), wide_bases_->begin());
    }
    std::copy(other.bounds_.begin(), other.bounds_.end(), bounds_.begin());
    law_ = other.law_;
    // The flag travels with the bases, so restoring through the copy puts back the same values the
    // other overlay would.
    active_ = other.active_;
}

} // namespace synth_core::modular
