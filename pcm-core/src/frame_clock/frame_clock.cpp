// The frame clock's sequence-lock writer and reader.
#include <pcm_core/frame_clock/frame_clock.hpp>

#include <limits>
#include <utility>

namespace pcm_core {
namespace {

// One publisher stores anchors in a shared FrameClock and observers copy them out without a lock,
// guided by a sequence number that is odd while a write is under way. publish and invalidate both
// write through write_publication, which raises the sequence by two; read retries until the
// sequence is even and unchanged around its field loads, and snapshot turns what it finds into a
// value or an error. The disconnected and exhausted flags lie outside that sequence, and this code
// only ever raises them.
constexpr std::uint64_t last_sequence = std::numeric_limits<std::uint64_t>::max();

std::unexpected<FrameClockError> refuse(FrameClockErrorKind kind) noexcept {
    return std::unexpected(FrameClockError{kind});
}

} // namespace

// Both bounds must be above zero and at most `longest`: zero is refused, `longest` itself passes.
std::expected<void, FrameClockError> FrameClockBounds::validate() const noexcept {
    const auto in_range = [](std::chrono::nanoseconds bound) {
        return bound > std::chrono::nanoseconds::zero() && bound <= longest;
    };
    if (!in_range(stale_age) || !in_range(extrapolation_horizon)) {
        return refuse(FrameClockErrorKind::InvalidBounds);
    }
    return {};
}

std::expected<FrameClockPair, FrameClockError> FrameClock::new_publisher(std::uint32_t sample_rate,
                                                                         FrameClockBounds bounds,
                                                                         MonotonicInstant origin) {
    // Bounds are checked before the rate, so a call with both wrong reports InvalidBounds.
    if (auto valid = bounds.validate(); !valid) {
        return std::unexpected(valid.error());
    }
    if (sample_rate == 0) {
        return refuse(FrameClockErrorKind::NonPositiveSampleRate);
    }
    std::shared_ptr<FrameClock> clock(new FrameClock(sample_rate, bounds, origin));
    // The observer takes its share before the next line moves `clock` away; in the other order it
    // would hold an empty pointer.
    FrameClockObserver observer(clock);
    return FrameClockPair{FrameClockPublisher(std::move(clock)), std::move(observer)};
}

// The source is left with an empty clock_, so its destructor does not report a disconnect. The
// sequence and the last anchor move along because the new owner must carry on from the values
// already published.
FrameClockPublisher::FrameClockPublisher(FrameClockPublisher&& other) noexcept
    : clock_(std::move(other.clock_)), anchored_(other.anchored_),
      last_anchor_frame_(other.last_anchor_frame_), last_host_time_(other.last_host_time_),
      sequence_(other.sequence_) {}

FrameClockPublisher& FrameClockPublisher::operator=(FrameClockPublisher&& other) noexcept {
    if (this != &other) {
        // Observers of the clock held until now must learn that its publisher is gone before the
        // pointer is replaced. The self-assignment test above keeps an object from disconnecting
        // its own clock.
        disconnect();
        clock_ = std::move(other.clock_);
        anchored_ = other.anchored_;
        last_anchor_frame_ = other.last_anchor_frame_;
        last_host_time_ = other.last_host_time_;
        sequence_ = other.sequence_;
    }
    return *this;
}

FrameClockPublisher::~FrameClockPublisher() {
    disconnect();
}

void FrameClockPublisher::disconnect() noexcept {
    // Empty after a move, when another publisher has taken over the clock.
    if (clock_) {
        clock_->disconnected_.store(1, std::memory_order_release);
    }
}

template <typename Write>
bool FrameClockPublisher::write_publication(Write&& write) noexcept {
    FrameClock& clock = *clock_;
    // A publication takes two steps, and the last one must end on an even number without wrapping
    // to 0, which snapshot reads as no anchor. The highest start let through is 2^64 - 4, which
    // ends at 2^64 - 2; from there each further call is refused with the fields untouched.
    if (sequence_ > last_sequence - 3) {
        clock.exhausted_.store(1, std::memory_order_release);
        return false;
    }
    clock.sequence_.store(++sequence_, std::memory_order_relaxed);
    // Each field store is a release, so no field write becomes visible
    // before the odd sequence.
    write(clock);
    // Even again, for example 0 to 1 to 2 for a first publication. The release pairs with the
    // acquire in read, so a reader that sees this number also sees the fields stored before it.
    clock.sequence_.store(++sequence_, std::memory_order_release);
    return true;
}

std::expected<void, FrameClockError>
FrameClockPublisher::publish(std::uint64_t anchor_frame, std::uint64_t frames, MonotonicInstant now,
                             std::optional<MonotonicInstant> driver_estimate) noexcept {
    // Empty when `now` lies before the origin, is malformed or is too far away to count in 64
    // bits.
    const std::optional<std::uint64_t> host = nanoseconds_since(clock_->origin_, now);
    std::optional<std::uint64_t> estimate;
    bool estimate_ok = true;
    if (driver_estimate) {
        estimate = nanoseconds_since(clock_->origin_, *driver_estimate);
        estimate_ok = estimate.has_value();
    }
    // Host time may repeat but not run back: after 500, another 500 passes and 499 is refused. An
    // unusable driver estimate refuses the whole publication, not just the estimate.
    const bool acceptable = host && *host >= last_host_time_ && estimate_ok;
    // The first accepted anchor may be any frame; later ones may repeat but not fall.
    const bool in_order = !anchored_ || anchor_frame >= last_anchor_frame_;
    const bool accepted = acceptable && in_order;

    // A refused anchor is published too, as a cleared valid flag, so observers stop relying on the
    // previous one.
    const bool written = write_publication([&](FrameClock& clock) {
        constexpr auto release = std::memory_order_release;
        clock.anchor_valid_.store(accepted ? 1 : 0, release);
        if (!accepted) {
            return; // the previous publication's values stay
        }
        clock.anchor_frame_.store(anchor_frame, release);
        clock.frames_.store(frames, release);
        clock.host_time_.store(*host, release);
        // The 0 only fills the field when there is no estimate; the flag stored next tells it
        // apart from a real estimate of 0.
        clock.driver_estimate_.store(estimate.value_or(0), release);
        clock.driver_estimate_available_.store(estimate ? 1 : 0, release);
    });
    // Tested first because nothing was written in this case, not even the cleared flag.
    if (!written) {
        return refuse(FrameClockErrorKind::CounterExhausted);
    }
    if (!accepted) {
        return refuse(FrameClockErrorKind::AnchorInvalid);
    }
    // Only an accepted anchor moves the limits. After frame 1000, a refused 900 leaves 1000 as the
    // lowest frame the next call may use.
    anchored_ = true;
    last_anchor_frame_ = anchor_frame;
    last_host_time_ = *host;
    return {};
}

std::expected<void, FrameClockError> FrameClockPublisher::invalidate() noexcept {
    // Only the flag changes. The publisher keeps its last anchor and host time, so the next
    // publish must still not go below them.
    const bool written = write_publication(
        [](FrameClock& clock) { clock.anchor_valid_.store(0, std::memory_order_release); });
    if (!written) {
        return refuse(FrameClockErrorKind::CounterExhausted);
    }
    return {};
}

std::expected<FrameClockReading, FrameClockError> FrameClockObserver::read() const noexcept {
    const FrameClock& clock = *clock_;
    // Each field load is an acquire, so the closing sequence read cannot be
    // satisfied before them: a field of a later publication shows as a
    // changed sequence.
    constexpr auto acquire = std::memory_order_acquire;
    // The limit keeps a reader from spinning without end against a busy publisher; an attempt that
    // meets an odd sequence counts as well.
    for (int attempt = 0; attempt < read_attempts; ++attempt) {
        const std::uint64_t before = clock.sequence_.load(acquire);
        if (before % 2 != 0) {
            continue;
        }
        FrameClockReading reading;
        reading.sequence = before;
        reading.anchor_frame = clock.anchor_frame_.load(acquire);
        reading.frames = clock.frames_.load(acquire);
        reading.host_time = clock.host_time_.load(acquire);
        const std::uint64_t estimate = clock.driver_estimate_.load(acquire);
        // Without the flag the reading's estimate stays unset, whatever number the field holds.
        if (clock.driver_estimate_available_.load(acquire) != 0) {
            reading.driver_estimate = estimate;
        }
        reading.anchor_valid = clock.anchor_valid_.load(acquire) != 0;
        // If `before` was 4 and the sequence is now 5 or 6, the fields may mix two publications,
        // so the whole reading is thrown away.
        if (clock.sequence_.load(std::memory_order_relaxed) != before) {
            continue;
        }
        // These two flags are not covered by the sequence, so they may be newer than the fields
        // copied above.
        reading.disconnected = clock.disconnected_.load(std::memory_order_acquire) != 0;
        reading.exhausted = clock.exhausted_.load(std::memory_order_acquire) != 0;
        return reading;
    }
    return refuse(FrameClockErrorKind::SnapshotChanged);
}

std::expected<FrameClockSnapshot, FrameClockError> FrameClockObserver::snapshot() const noexcept {
    const auto reading = read();
    if (!reading) {
        return std::unexpected(reading.error());
    }
    // The order of these tests decides which error is reported: a disconnected clock says so even
    // if its last anchor was valid.
    if (reading->disconnected) {
        return refuse(FrameClockErrorKind::Disconnected);
    }
    if (reading->exhausted) {
        return refuse(FrameClockErrorKind::CounterExhausted);
    }
    // No publication has completed. A refused first anchor does complete one, so it is reported as
    // AnchorInvalid below.
    if (reading->sequence == 0) {
        return refuse(FrameClockErrorKind::NoAnchor);
    }
    if (!reading->anchor_valid) {
        return refuse(FrameClockErrorKind::AnchorInvalid);
    }
    // The rate is taken straight from the clock, as no publication changes it.
    return FrameClockSnapshot{reading->anchor_frame, reading->frames, reading->host_time,
                              reading->driver_estimate, clock_->sample_rate_};
}

} // namespace pcm_core
