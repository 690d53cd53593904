// Building an alignment delay line from its plan, and passing frames through it.
#include <synth_core/synth/latency/alignment_delay.hpp>
#include <synth_core/synth/latency/latency_alignment.hpp>

#include <base_core/invariant.hpp>

#include <exception>
#include <utility>

namespace synth_core::latency {

namespace {

using dsp_core::fractional_delay::tap_count;

// The shapes LatencyAlignment::design produces: no line for None, a whole
// ring for Integer, and for Fractional a ring whose 64 taps end on its
// oldest frame (read_offset = capacity - 64).
bool is_designed_shape(const LatencyPlan& plan) noexcept {
    // An empty line is what process takes as pass-through, so a plan for no delay must ask for no
    // storage.
    if (plan.kind == DelayKind::None) {
        return plan.capacity == 0 && plan.bytes == 0;
    }
    // The byte count is what a budget was charged for, so it must match the ring that build
    // allocates.
    if (plan.capacity == 0 || plan.capacity >= capacity_limit_frames ||
        plan.bytes != plan.capacity * bytes_per_frame) {
        return false;
    }
    if (plan.kind == DelayKind::Integer) {
        return plan.read_offset == 0;
    }
    // The ring has to be longer than the kernel. A delay of 40.25 frames has a capacity of 73 and
    // a read offset of 73 - 64 = 9.
    return plan.fraction > 0.0F && plan.fraction < 1.0F && plan.capacity > tap_count &&
           plan.read_offset == plan.capacity - tap_count;
}

// Negative zero counts as zero, while a NaN counts as nonzero because it compares unequal to
// everything.
bool is_nonzero(const StereoFrame& frame) noexcept {
    return frame.left != 0.0F || frame.right != 0.0F;
}

} // namespace

std::expected<AlignmentDelay, dsp_core::StorageError>
AlignmentDelay::build(const LatencyPlan& plan,
                      std::optional<dsp_core::Reservation> reservation) noexcept {
    LUTMORA_INVARIANT(is_designed_shape(plan), "alignment delay plan of a designed shape");
    AlignmentDelay delay;
    try {
        // This is the step that allocates and may throw; catching it here keeps the noexcept build
        // from ending the program. On failure the reservation is dropped with the parameter.
        delay.line_.assign(plan.capacity, StereoFrame{});
    } catch (const std::exception&) {
        return std::unexpected(
            dsp_core::StorageError::from_layout(dsp_core::StorageLayoutError::CapacityOverflow));
    }
    delay.read_offset_ = plan.read_offset;
    delay.fractional_ = plan.kind == DelayKind::Fractional;
    if (delay.fractional_) {
        delay.kernel_ = dsp_core::fractional_delay::design(plan.fraction);
    }
    delay.kind_ = plan.kind;
    delay.latency_ = plan.latency;
    delay.delay_ = plan.delay;
    // The delay line holds its reservation for as long as it lives, so the budget stays charged
    // while the memory is in use.
    delay.reservation_ = std::move(reservation);
    return delay;
}

AlignmentDelay
AlignmentDelay::from_plan(const LatencyPlan& plan,
                          std::optional<dsp_core::Reservation> reservation) noexcept {
    auto built = build(plan, std::move(reservation));
    // Suits callers that cannot go on without the line: here a failed allocation breaks an
    // invariant instead of returning an error.
    LUTMORA_INVARIANT(built.has_value(), "allocatable alignment delay line");
    return std::move(*built);
}

StereoFrame AlignmentDelay::process(float left, float right) noexcept {
    const std::uint64_t capacity = line_.size();
    if (capacity == 0) {
        return StereoFrame{left, right};
    }
    const StereoFrame incoming{left, right};
    // The slot about to be overwritten holds the oldest frame, so with a capacity of 3 a
    // whole-frame delay returns the input of three calls before.
    const StereoFrame old = std::exchange(line_[write_index_], incoming);
    // Counting what enters and what leaves keeps the number of nonzero stored frames right without
    // scanning the ring.
    nonzero_frames_ = nonzero_frames_ + (is_nonzero(incoming) ? 1 : 0) - (is_nonzero(old) ? 1 : 0);

    StereoFrame output = old;
    // Here the oldest frame only serves the count; the output is the weighted sum of 64 stored
    // frames.
    if (fractional_) {
        // Tap j reads the frame read_offset + j frames before the newest one.
        std::uint64_t index = (capacity + write_index_ - read_offset_) % capacity;
        double sum_left = 0.0;
        double sum_right = 0.0;
        for (std::size_t tap = 0; tap < tap_count; ++tap) {
            const StereoFrame& stored = line_[index];
            const double weight = kernel_[tap];
            sum_left += static_cast<double>(stored.left) * weight;
            sum_right += static_cast<double>(stored.right) * weight;
            // Walking towards older frames wraps from slot 0 to the last slot. With a capacity of
            // 73 and an offset of 9, the last tap reads 9 + 63 = 72 frames back, the oldest one
            // left.
            index = index == 0 ? capacity - 1 : index - 1;
        }
        output = StereoFrame{static_cast<float>(sum_left), static_cast<float>(sum_right)};
    }
    // The index moves only after the taps are read, since they count back from the frame just
    // written.
    write_index_ = write_index_ + 1 == capacity ? 0 : write_index_ + 1;
    return output;
}

} // namespace synth_core::latency
