// A node's control update: the pending-set walk, the four cases of the
// frame's advance, targets and the snap of a note start.
#include <synth_core/synth/modular/nodes/controls/node_controls.hpp>

#include <synth_core/synth/modular/nodes/controls/compensated_smoother.hpp>

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace synth_core::modular {
namespace {

// Moves a node's controls toward their targets one frame at a time. set_target stores a target in
// the control's smoother and marks the control pending; advance then steps just the pending
// controls, publishes their values and drops those whose state no longer moves. With an overlay,
// the previous modulation is taken off before the step and the new one put on after it. Where
// binary64 values exist they are stepped first and the binary32 ones are narrowed from them.
// snap_to_targets skips the smoothing and puts the controls at their targets at once.
constexpr std::size_t mask_bits = 64;

// Bit patterns are compared instead of values: 0.0 and -0.0 differ, and a NaN that keeps its bits
// counts as still, where != would report it as moving on every frame and keep it pending for good.
template <typename Number>
[[nodiscard]] bool moved(Number before, Number after) noexcept {
    if constexpr (std::is_same_v<Number, float>) {
        return std::bit_cast<std::uint32_t>(before) != std::bit_cast<std::uint32_t>(after);
    } else {
        return std::bit_cast<std::uint64_t>(before) != std::bit_cast<std::uint64_t>(after);
    }
}

// One step of a record; whether its state moved. `publish` takes the value.
template <typename Publish>
[[nodiscard]] bool step_record(Binary32Smoother& smoother, std::size_t i,
                               Publish& publish) noexcept {
    const float before = smoother.current;
    // One-pole step: from 0 toward 1 with coefficient 0.25 the value becomes 0.25, then 0.4375.
    // Rounding can swallow the step before current equals target, and the record then counts as
    // still while slightly short of it.
    smoother.current =
        (smoother.target - smoother.current) * smoother.coefficient + smoother.current;
    publish(i, smoother.current);
    return moved(before, smoother.current);
}

template <typename Publish>
[[nodiscard]] bool step_record(Binary64Smoother& smoother, std::size_t i,
                               Publish& publish) noexcept {
    const double before = smoother.current();
    const double after = smoother.advance_one();
    publish(i, after);
    return moved(before, after);
}

template <typename Publish>
[[nodiscard]] bool step_record(PreciseSmoother& smoother, std::size_t i,
                               Publish& publish) noexcept {
    const double high = smoother.scaled_high;
    const double low = smoother.scaled_low;
    publish(i, CompensatedSmoother::advance(smoother));
    // Both halves are tested, as the low one can still change while the bits of the high one hold;
    // testing the high one alone would end the approach early.
    return moved(high, smoother.scaled_high) || moved(low, smoother.scaled_low);
}

} // namespace

// The visit picks the record type once for the whole walk, so publish has to accept a float or a
// double. Each pending control is stepped once, and its value is published even on the step that
// finds it at rest.
template <typename Publish>
void NodeControls::walk(Publish publish) noexcept {
    std::visit(
        [&](auto& records) {
            const auto advance_one = [&](std::size_t i) {
                LUTMORA_INVARIANT(i < records.size(), "a pending control is one of the node's");
                return step_record(records[i], i, publish);
            };
            // The loop runs over a copy of the word, so clearing a bit in pending.first does not
            // disturb it. Each round drops the lowest set bit: 0b1010 visits control 1, then
            // control 3.
            for (std::uint64_t bits = pending.first; bits != 0; bits &= bits - 1) {
                const auto bit = static_cast<std::size_t>(std::countr_zero(bits));
                // A control at rest leaves the set here and costs nothing until set_target or
                // snap_to_targets marks it again.
                if (!advance_one(bit)) {
                    pending.first &= ~(std::uint64_t{1} << bit);
                }
            }
            // Bit w of the summary says that further[w] needs a visit, so empty words are skipped
            // without being read.
            for (std::uint64_t words = pending.summary; words != 0; words &= words - 1) {
                const auto w = static_cast<std::size_t>(std::countr_zero(words));
                std::uint64_t& word = pending.further[w];
                for (std::uint64_t bits = word; bits != 0; bits &= bits - 1) {
                    const auto bit = static_cast<std::size_t>(std::countr_zero(bits));
                    // The first 64 controls live in pending.first, which shifts the index here by
                    // 64: word 1, bit 3 is 64 + 64 + 3 = control 131.
                    if (!advance_one(mask_bits + mask_bits * w + bit)) {
                        word &= ~(std::uint64_t{1} << bit);
                    }
                }
                // The summary bit goes only once the whole word is empty; clearing it earlier
                // would strand the controls still pending in that word.
                if (word == 0) {
                    pending.summary &= ~(std::uint64_t{1} << w);
                }
            }
        },
        smoothers.records);
}

void NodeControls::advance_binary32() noexcept {
    walk([this](std::size_t i, auto value) { binary32[i] = static_cast<float>(value); });
}

// Needs binary64 to be present, as it is dereferenced unchecked. The whole common range is copied,
// not just the pending controls, because the overlay may have changed others as well.
void NodeControls::narrow() noexcept {
    const std::size_t count = std::min(binary32.size(), binary64->size());
    for (std::size_t i = 0; i < count; ++i) {
        binary32[i] = static_cast<float>((*binary64)[i]);
    }
}

// Returns false only when there is no overlay and nothing is pending, in which case the published
// values are untouched. With an overlay the result is true even if no smoother moved, since the
// modulation is applied anew on each frame.
template <typename Value>
bool NodeControls::advance_with(const ModulationPlan& plan,
                                std::span<const Value> values) noexcept {
    const auto advance_binary64 = [this] {
        walk([this](std::size_t i, auto value) { (*binary64)[i] = static_cast<double>(value); });
    };
    if (overlay) {
        if (binary64) {
            // The order matters: the walk writes only pending controls, so the others need their
            // unmodulated value back first, and a restore after the walk could overwrite values
            // just published.
            overlay->restore_binary64(*binary64, plan);
            advance_binary64();
            if constexpr (std::is_same_v<Value, double>) {
                overlay->apply_binary64(*binary64, plan, values);
            } else {
                // Reached when the float overload is called on a node that holds binary64
                // controls; callers must pick the double overload for those.
                LUTMORA_INVARIANT(false, "binary64 controls are modulated from binary64 signals");
            }
            // Narrowing comes last so that the binary32 copies carry this frame's modulation too.
            narrow();
        } else {
            overlay->restore(binary32, plan);
            if (any_pending()) {
                advance_binary32();
            }
            if constexpr (std::is_same_v<Value, double>) {
                overlay->apply_smoothed(binary32, plan, values);
            } else {
                overlay->apply_binary32(binary32, plan, values);
            }
        }
        return true;
    }
    if (!any_pending()) {
        return false;
    }
    if (binary64) {
        advance_binary64();
        narrow();
    } else {
        advance_binary32();
    }
    return true;
}

bool NodeControls::advance(const ModulationPlan& plan, std::span<const float> values) noexcept {
    return advance_with(plan, values);
}

bool NodeControls::advance(const ModulationPlan& plan, std::span<const double> values) noexcept {
    return advance_with(plan, values);
}

// Gives the value the control is heading for, not the smoothed one it has now, narrowed to
// binary32 whatever the record's precision.
float NodeControls::target(std::size_t control) const noexcept {
    return std::visit(
        [control](const auto& records) {
            LUTMORA_INVARIANT(control < records.size(), "a control index within the node");
            using Record = std::decay_t<decltype(records[control])>;
            if constexpr (std::is_same_v<Record, Binary64Smoother>) {
                return static_cast<float>(records[control].target());
            } else {
                return static_cast<float>(records[control].target);
            }
        },
        smoothers.records);
}

// Returns false for a refused target and then leaves both the record and the pending set as they
// were. The published value does not change here; it follows on later calls of advance.
bool NodeControls::set_target(std::size_t control, ParameterValue target) noexcept {
    const double value = target.widened();
    const bool taken = std::visit(
        base_core::Overloaded{
            [&](std::vector<Binary32Smoother>& records) {
                LUTMORA_INVARIANT(control < records.size(), "a control index within the node");
                const auto narrow_value = static_cast<float>(value);
                // The test follows the narrowing because a finite binary64 value can overflow
                // binary32: 1e39 becomes infinite and is refused.
                if (!std::isfinite(narrow_value)) {
                    return false;
                }
                records[control].target = narrow_value;
                return true;
            },
            [&](std::vector<Binary64Smoother>& records) {
                LUTMORA_INVARIANT(control < records.size(), "a control index within the node");
                return records[control].set_target(value);
            },
            [&](std::vector<PreciseSmoother>& records) {
                LUTMORA_INVARIANT(control < records.size(), "a control index within the node");
                if (!CompensatedSmoother::admits(value)) {
                    return false;
                }
                records[control].target = value;
                return true;
            },
        },
        smoothers.records);
    // Without this mark the walk would pass over a resting control and the new target would have
    // no effect.
    if (taken) {
        pending.mark(control);
    }
    return taken;
}

// Puts each control at its target without a glide and publishes it in every precision the node
// holds. The overlay is deactivated first, so the values written below are unmodulated.
void NodeControls::snap_to_targets() noexcept {
    if (overlay) {
        overlay->deactivate();
    }
    const auto publish = [this](std::size_t i, double value) {
        // Either array may be shorter than the records, and the binary64 one may be absent, so
        // each write is guarded on its own.
        if (binary64 && i < binary64->size()) {
            (*binary64)[i] = value;
        }
        if (i < binary32.size()) {
            binary32[i] = static_cast<float>(value);
        }
    };
    std::visit(base_core::Overloaded{
                   [&](std::vector<Binary32Smoother>& records) {
                       for (std::size_t i = 0; i < records.size(); ++i) {
                           Binary32Smoother& smoother = records[i];
                           // A target that is not finite is ignored: the control keeps its current
                           // value, which is still published.
                           if (std::isfinite(smoother.target)) {
                               smoother.current = smoother.target;
                           }
                           publish(i, static_cast<double>(smoother.current));
                       }
                   },
                   [&](std::vector<Binary64Smoother>& records) {
                       for (std::size_t i = 0; i < records.size(); ++i) {
                           // Its targets are finite: set_target refuses others.
                           records[i].settle();
                           publish(i, records[i].current());
                       }
                   },
                   [&](std::vector<PreciseSmoother>& records) {
                       for (std::size_t i = 0; i < records.size(); ++i) {
                           PreciseSmoother& smoother = records[i];
                           if (CompensatedSmoother::admits(smoother.target)) {
                               // The state is held as a scaled pair, so the target is scaled into
                               // the high half and the low half is cleared of what the last glide
                               // left there; normalize_scaled turns the pair back into the
                               // published value.
                               smoother.scaled_high = smoother.target * CompensatedSmoother::scale;
                               smoother.scaled_low = 0.0;
                           }
                           publish(i, double_double::normalize_scaled(smoother.scaled_high,
                                                                      smoother.scaled_low));
                       }
                   },
               },
               smoothers.records);
    // All controls are marked although they were just placed. The next walk steps each once and
    // drops those that do not move, so that advance returns true for a node with controls.
    pending.mark_all(smoothers.size());
}

} // namespace synth_core::modular
