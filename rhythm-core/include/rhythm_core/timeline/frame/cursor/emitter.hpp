// The block walk every player of a frame timeline shares: the offline
// cursor previews and commits with it, and the engine's own playback of a
// timeline runs the same walk, so the two can never disagree on which
// command falls where.
#pragma once

#include <rhythm_core/timeline/frame/cursor/events.hpp>
#include <rhythm_core/timeline/frame/cursor/walk.hpp>
#include <rhythm_core/timeline/frame_timeline.hpp>
#include <rhythm_core/timeline/preview_error.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>

namespace rhythm_core {

// Preview counts the commands against a limit; Commit replays exactly a
// number of commands already previewed.
enum class EmitMode : std::uint8_t { Preview, Commit };

struct EmitRequest {
    std::uint32_t frames = 0; // the block length
    EmitMode mode = EmitMode::Preview;
    // Preview: the most commands the block may emit. Commit: the exact
    // number of commands to emit.
    std::uint64_t events = 0;
    std::uint32_t loop_transitions = 0; // the most loop boundaries the block may cross
};

namespace detail {

// One run of the walk over one block; see `emit_block`.
template <typename Command, typename Payload>
class BlockWalk {
public:
    using Timeline = FrameTimeline<Command, Payload>;
    using Output = std::span<EmittedCommand<Payload>>;

    BlockWalk(const Timeline& timeline, WalkState& walk, const EmitRequest& request,
              Output output) noexcept
        : timeline_(timeline), walk_(walk), request_(request), output_(output),
          remaining_(request.frames) {}

    std::expected<std::uint64_t, TimelinePreviewError> run() {
        const std::uint64_t duration = timeline_.duration();
        if (walk_.absolute_position > max_frame - request_.frames) {
            return refuse(TimelinePreviewErrorKind::RevisionExhausted);
        }
        if (timeline_.looping() && in_segment() && !walk_.ending) {
            if (walk_.segment_position > max_frame - request_.frames) {
                return refuse(TimelinePreviewErrorKind::RevisionExhausted);
            }
            if ((walk_.segment_position + request_.frames) / duration > request_.loop_transitions) {
                return refuse(TimelinePreviewErrorKind::TooManyTransitions);
            }
        }
        const std::span<const Command> ending = timeline_.ending();
        if (walk_.ending) {
            // Endings the loop has already passed in this cycle go out with
            // the batch at the cycle's end; the rest at their own frames.
            batch_end_ = static_cast<std::uint64_t>(
                std::partition_point(ending.begin(), ending.end(),
                                     [&](const Command& command) {
                                         return frame_of(command) < walk_.ending_anchor;
                                     }) -
                ending.begin());
            if (!walk_.ending_latched) {
                walk_.ending_index = batch_end_;
                walk_.ending_latched = true;
            }
        }

        while (walk_.phase != WalkPhase::Done) {
            // The batch of passed endings, then the payload lists.
            if ((walk_.ending && walk_.phase == WalkPhase::Wrap) ||
                (in_segment() && walk_.segment_position == duration)) {
                while (walk_.ending_batch_index < batch_end_) {
                    if (auto step = emit(payload_of(ending[walk_.ending_batch_index])); !step) {
                        return std::unexpected(step.error());
                    } else if (*step == Step::Stop) {
                        return finish();
                    }
                    ++walk_.ending_batch_index;
                }
            }
            if (walk_.phase == WalkPhase::Wrap || walk_.phase == WalkPhase::Closing) {
                const std::span<const Payload> list =
                    walk_.phase == WalkPhase::Wrap ? timeline_.wrap() : timeline_.closing();
                while (walk_.segment_index < list.size()) {
                    if (auto step = emit(list[walk_.segment_index]); !step) {
                        return std::unexpected(step.error());
                    } else if (*step == Step::Stop) {
                        return finish();
                    }
                    ++walk_.segment_index;
                }
                walk_.phase = WalkPhase::Done;
                break;
            }

            // The commands at the current position: endings first.
            const std::span<const Command> segment = current_segment();
            if (walk_.ending) {
                while (walk_.ending_index < ending.size() &&
                       frame_of(ending[walk_.ending_index]) == walk_.segment_position) {
                    if (auto step = emit(payload_of(ending[walk_.ending_index])); !step) {
                        return std::unexpected(step.error());
                    } else if (*step == Step::Stop) {
                        return finish();
                    }
                    ++walk_.ending_index;
                }
            }
            while (walk_.segment_index < segment.size() &&
                   frame_of(segment[walk_.segment_index]) == walk_.segment_position) {
                if (auto step = emit(payload_of(segment[walk_.segment_index])); !step) {
                    return std::unexpected(step.error());
                } else if (*step == Step::Stop) {
                    return finish();
                }
                ++walk_.segment_index;
            }

            if (walk_.segment_position == duration) {
                walk_.segment_index = 0;
                if (!timeline_.looping()) {
                    walk_.phase = WalkPhase::Done;
                } else if (walk_.ending) {
                    walk_.phase = WalkPhase::Wrap;
                } else {
                    ++transitions_;
                    if (transitions_ > request_.loop_transitions) {
                        return refuse(TimelinePreviewErrorKind::TooManyTransitions);
                    }
                    if (walk_.loop_count == max_frame) {
                        return refuse(TimelinePreviewErrorKind::RevisionExhausted);
                    }
                    ++walk_.loop_count;
                    walk_.phase = WalkPhase::Cycle;
                    walk_.segment_position = 0;
                }
                continue;
            }

            if (remaining_ == 0) {
                break;
            }
            std::uint64_t next = duration;
            if (walk_.segment_index < segment.size()) {
                next = std::min(next, frame_of(segment[walk_.segment_index]));
            }
            if (walk_.ending && walk_.ending_index < ending.size()) {
                next = std::min(next, frame_of(ending[walk_.ending_index]));
            }
            if (next <= walk_.segment_position) {
                return refuse(TimelinePreviewErrorKind::InvalidFrames);
            }
            const std::uint64_t advance =
                std::min<std::uint64_t>(next - walk_.segment_position, remaining_);
            walk_.segment_position += advance;
            offset_ += static_cast<std::uint32_t>(advance);
            remaining_ -= static_cast<std::uint32_t>(advance);
        }
        return finish();
    }

private:
    enum class Step : std::uint8_t { Emitted, Stop };

    static constexpr std::uint64_t max_frame = std::numeric_limits<std::uint64_t>::max();

    [[nodiscard]] static std::unexpected<TimelinePreviewError>
    refuse(TimelinePreviewErrorKind kind) noexcept {
        return std::unexpected(TimelinePreviewError{kind});
    }

    [[nodiscard]] bool in_segment() const noexcept {
        return walk_.phase == WalkPhase::Leading || walk_.phase == WalkPhase::Cycle;
    }

    [[nodiscard]] std::span<const Command> current_segment() const noexcept {
        return walk_.phase == WalkPhase::Leading ? timeline_.leading() : timeline_.cycle();
    }

    // In commit mode the walk stops once it has replayed the committed
    // commands: a further command at the block's end waits for the next
    // block, while one inside the committed frames means the commit split a
    // frame's commands.
    std::expected<Step, TimelinePreviewError> emit(const Payload& payload) {
        if (emitted_ == request_.events) {
            if (request_.mode == EmitMode::Preview) {
                return refuse(TimelinePreviewErrorKind::OutputTooSmall);
            }
            if (offset_ < request_.frames) {
                return refuse(TimelinePreviewErrorKind::NotAPrefix);
            }
            return Step::Stop;
        }
        if (!output_.empty()) {
            LUTMORA_INVARIANT(emitted_ < output_.size(), "a preview writes within its buffer");
            output_[emitted_] = EmittedCommand<Payload>{payload, offset_};
        }
        ++emitted_;
        return Step::Emitted;
    }

    std::expected<std::uint64_t, TimelinePreviewError> finish() {
        if (request_.mode == EmitMode::Commit && emitted_ < request_.events) {
            return refuse(TimelinePreviewErrorKind::NotAPrefix);
        }
        walk_.absolute_position += request_.frames;
        return emitted_;
    }

    const Timeline& timeline_;
    WalkState& walk_;
    EmitRequest request_;
    Output output_;
    std::uint64_t batch_end_ = 0;
    std::uint64_t emitted_ = 0;
    std::uint64_t transitions_ = 0;
    std::uint32_t offset_ = 0;
    std::uint32_t remaining_ = 0;
};

} // namespace detail

// Walks `request.frames` frames of `timeline` from `walk`, emitting every
// command that falls in the block with its offset, and leaves `walk` where
// the block ends. Commands at one frame come out in this order: the ending
// commands due there, then the segment's own; at a segment's end the batch
// of endings already passed and the payload list that follows. A finite
// timeline ends (Done) at its duration; a loop starts its next cycle there,
// or, when it is ending, emits its wrap payloads and ends; a stopped one
// emits its closing payloads and ends. Refusals: a frame count that would
// pass the largest u64 value (RevisionExhausted), more loop boundaries than
// `request.loop_transitions` (TooManyTransitions), more commands than a
// preview may hold (OutputTooSmall), a commit that is not a prefix of what
// the block emits (NotAPrefix), frames found out of order (InvalidFrames).
// Writes into `output` when it is not empty (it must then hold every
// command); gives the number of commands emitted. On a refusal `walk` is
// left part-way: callers walk a copy.
template <typename Command, typename Payload>
[[nodiscard]] std::expected<std::uint64_t, TimelinePreviewError>
emit_block(const FrameTimeline<Command, Payload>& timeline, WalkState& walk,
           const EmitRequest& request, std::span<EmittedCommand<Payload>> output = {}) {
    return detail::BlockWalk<Command, Payload>(timeline, walk, request, output).run();
}

} // namespace rhythm_core
