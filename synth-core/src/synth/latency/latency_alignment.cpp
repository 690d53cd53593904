// The alignment target over all sources and the planning of one delay to it.
#include <synth_core/synth/latency/latency_alignment.hpp>

#include <base_core/invariant.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>

namespace synth_core::latency {

namespace {

// Finds the common latency that sources are delayed to, and plans the delay line that brings one
// source there. alignment_target takes the largest latency and adds a margin when a source needs a
// fraction of a frame; design turns one latency and that target into a ring size, and plan charges
// the budget before building the line. Targets should come from alignment_target, because design
// rejects a fractional delay shorter than the margin.
constexpr float fractional_margin = static_cast<float>(fractional_margin_frames);

// floor(value) as an unsigned 64-bit count, saturating at its largest value;
// `value` is finite and at least 0.
std::uint64_t saturating_floor(float value) noexcept {
    // Converting a float of 2^64 or more to a 64-bit integer is undefined, so such values are
    // caught first.
    constexpr float beyond_range = 0x1p64F;
    if (value >= beyond_range) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(std::floor(value));
}

bool has_fraction(float value) noexcept {
    return value - std::trunc(value) != 0.0F;
}

} // namespace

bool LatencyAlignment::is_valid_latency(float latency) noexcept {
    return std::isfinite(latency) && latency >= 0.0F && latency <= maximum_latency_frames;
}

float LatencyAlignment::check_latency(float latency) noexcept {
    // An invalid latency is a program fault here, while design reports the same case as an error.
    if (!is_valid_latency(latency)) [[unlikely]] {
        base_core::program_fault(fmt::format("invalid instrument latency: {}", latency), __FILE__,
                                 __LINE__);
    }
    return latency;
}

float LatencyAlignment::with_fractional_margin(float latency) noexcept {
    const float raised = latency + fractional_margin;
    // Large floats are spaced widely: 536870912 + 32 rounds back to 536870912, so the next float,
    // 64 higher, is taken to give at least the full margin.
    if (std::isfinite(raised) && raised - latency < fractional_margin) {
        return std::nextafter(raised, std::numeric_limits<float>::infinity());
    }
    return raised;
}

float LatencyAlignment::alignment_target(std::span<const float> latencies) noexcept {
    // With no sources the target stays 0.
    float target = 0.0F;
    for (const float latency : latencies) {
        target = std::fmax(target, check_latency(latency));
    }
    // The latencies 10 and 12.5 differ by 2.5, so the target rises from 12.5 to 44.5 and the
    // delays become 34.5 and 32. Latencies 10 and 12 need no kernel, and the target stays 12.
    for (const float latency : latencies) {
        if (!has_fraction(target - latency)) {
            continue;
        }
        return with_fractional_margin(target);
    }
    return target;
}

std::expected<LatencyPlan, dsp_core::StorageLayoutError>
LatencyAlignment::design(float latency, float target) noexcept {
    using dsp_core::StorageLayoutError;
    // A NaN latency fails the validity check and a NaN target the finiteness check, so the
    // subtraction below sees finite values with target not below latency.
    if (!is_valid_latency(latency) || !std::isfinite(target) || latency > target) {
        return std::unexpected(StorageLayoutError::InvalidShape);
    }
    LatencyPlan plan;
    plan.latency = latency;
    plan.delay = target - latency;
    if (plan.delay <= 0.0F) {
        plan.kind = DelayKind::None;
        return plan;
    }
    const std::uint64_t whole = saturating_floor(plan.delay);
    const float fraction = plan.delay - std::trunc(plan.delay);
    if (fraction == 0.0F) {
        plan.kind = DelayKind::Integer;
        plan.capacity = whole;
    } else {
        // With fewer whole frames, the first taps would have to read frames that have not arrived
        // yet.
        if (whole < fractional_margin_frames) {
            return std::unexpected(StorageLayoutError::InvalidShape);
        }
        // The 64 taps cover delays whole - 31 to whole + 32; the kernel's
        // centre at tap 31 + fraction lands on the delay itself.
        if (__builtin_add_overflow(whole, fractional_margin_frames + 1, &plan.capacity)) {
            return std::unexpected(StorageLayoutError::CapacityOverflow);
        }
        plan.kind = DelayKind::Fractional;
        plan.fraction = fraction;
        // For a delay of 40.25, whole is 40, the capacity 40 + 33 = 73 and the read offset 40 - 31
        // = 9, the shape AlignmentDelay::build demands.
        plan.read_offset = whole - (fractional_margin_frames - 1);
    }
    // The limit applies to both kinds of ring and also stops a saturated whole count before the
    // byte size is formed.
    if (plan.capacity >= capacity_limit_frames) {
        return std::unexpected(StorageLayoutError::CapacityOverflow);
    }
    plan.bytes = bytes_per_frame * plan.capacity;
    return plan;
}

std::expected<AlignmentDelay, dsp_core::StorageError>
LatencyAlignment::plan(const std::optional<dsp_core::MemoryBudget>& budget, float latency,
                       float target) noexcept {
    const auto designed = design(latency, target);
    if (!designed) {
        return std::unexpected(dsp_core::StorageError::from_layout(designed.error()));
    }
    std::optional<dsp_core::Reservation> reservation;
    // Memory is reserved before it is allocated, so a budget that refuses ends the plan with
    // nothing built. A source already on target reserves nothing.
    if (budget && designed->kind != DelayKind::None && designed->bytes > 0) {
        auto reserved = budget->reserve(designed->bytes, 1);
        if (!reserved) {
            return std::unexpected(reserved.error());
        }
        reservation.emplace(std::move(*reserved));
    }
    return AlignmentDelay::build(*designed, std::move(reservation));
}

AlignmentDelay LatencyAlignment::plan_unlimited(float latency, float target) noexcept {
    auto delay = plan(std::nullopt, latency, target);
    // Without a budget, what remains to fail is a bad latency or target, a ring over the limit or
    // the allocation itself, and each is fatal here.
    LUTMORA_INVARIANT(delay.has_value(), "valid addressable track alignment");
    return std::move(*delay);
}

} // namespace synth_core::latency
