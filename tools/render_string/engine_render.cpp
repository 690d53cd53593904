// The offline block loop shared by the engine renders.
#include "engine_render.hpp"

#include <synth_core/synth/engine/synth_engine.hpp>

#include <algorithm>
#include <optional>
#include <span>

namespace render_string {

// Drives an engine block by block, handing it each event in the block where it falls and
// collecting the output, until it has gone quiet and the tail has passed or the time limit is
// reached. The position in the schedule only moves forward, so events out of frame order would be
// delivered late. An engine refusal discards everything rendered so far and returns its message.
std::expected<StereoRender, std::string>
render_until_silent(synth_core::EngineDescription description, std::uint32_t sample_rate,
                    const std::vector<ScheduledEvent>& scheduled, double longest_seconds,
                    double tail_seconds, std::size_t block_frames) {
    // A block of zero frames would never advance the loop.
    block_frames = std::max<std::size_t>(block_frames, 1);
    auto built =
        synth_core::SynthEngine::create(std::move(description), static_cast<float>(sample_rate));
    if (!built) {
        return std::unexpected(synth_core::message(built.error()));
    }
    synth_core::SynthEngine& engine = *built;
    const std::uint64_t last_event = scheduled.empty() ? 0 : scheduled.back().frame;
    const auto longest = static_cast<std::uint64_t>(longest_seconds * sample_rate);
    const auto tail = static_cast<std::uint64_t>(tail_seconds * sample_rate);

    StereoRender out;
    std::vector<float> left(block_frames, 0.0f);
    std::vector<float> right(block_frames, 0.0f);
    std::vector<synth_core::TimedEvent> events;
    events.reserve(scheduled.size());
    std::size_t next = 0;
    // Once silent after the last event, `tail` frames more; then the end.
    std::optional<std::uint64_t> end;
    for (std::uint64_t start = 0; start < longest && (!end || start < *end);
         start += block_frames) {
        // The last tail block is cut to end exactly on time: 4800 tail frames are 18 blocks of 256
        // and one of 192.
        const std::size_t frames =
            end ? static_cast<std::size_t>(std::min<std::uint64_t>(block_frames, *end - start))
                : block_frames;
        events.clear();
        // The engine expects offsets within the block: an event at frame 720 falls in the block
        // starting at 512 and gets offset 208.
        for (; next < scheduled.size() && scheduled[next].frame < start + frames; ++next) {
            events.push_back(
                synth_core::TimedEvent{scheduled[next].payload, scheduled[next].frame - start});
        }
        const auto outcome = engine.render_block(std::span(left).first(frames),
                                                 std::span(right).first(frames), events);
        if (!outcome) {
            return std::unexpected(synth_core::message(outcome.error()));
        }
        out.left.insert(out.left.end(), left.begin(), left.begin() + frames);
        out.right.insert(out.right.end(), right.begin(), right.begin() + frames);
        // Silence counts only once the last event has been delivered, or a pause before or between
        // notes would end the render. The end is set once and not moved again; with no tail it
        // stops the loop right here.
        if (!end && start + frames > last_event && engine.is_silent()) {
            end = start + frames + tail;
        }
    }
    return out;
}

} // namespace render_string
