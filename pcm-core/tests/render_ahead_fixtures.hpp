// Shared pieces of the render-ahead tests: a recognisable signal, a source
// made of a function, and direct staging of ring items.
#pragma once

#include <pcm_core/render_ahead/consumer.hpp>
#include <pcm_core/render_ahead/production.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace pcm_core::render_ahead {

struct TestStaging;

template <>
struct RenderAheadRingAccess<TestStaging> {
    static bool push(RenderAheadShared& shared, std::span<const RenderAheadFrame> items) {
        return shared.ring_.push_all(items);
    }
};

} // namespace pcm_core::render_ahead

namespace pcm_core::testing {

using render_ahead::RenderAheadFrame;

// Frame k's samples: distinct, never 0, exact in binary32 for k < 2^23.
inline float left_of(std::uint64_t frame) {
    return static_cast<float>(frame % 8'388'608 + 1);
}
inline float right_of(std::uint64_t frame) {
    return -left_of(frame);
}

inline RenderAheadFrame item_for(std::uint64_t frame) {
    return {frame, left_of(frame), right_of(frame)};
}

// Pushes the items for `frames` into the channel's ring.
inline bool stage(render_ahead::RenderAheadShared& shared,
                  const std::vector<std::uint64_t>& frames) {
    std::vector<RenderAheadFrame> items;
    for (std::uint64_t f : frames) {
        items.push_back(item_for(f));
    }
    return render_ahead::RenderAheadRingAccess<render_ahead::TestStaging>::push(shared, items);
}

inline std::vector<std::uint64_t> frame_range(std::uint64_t first, std::uint64_t count) {
    std::vector<std::uint64_t> frames;
    for (std::uint64_t i = 0; i < count; ++i) {
        frames.push_back(first + i);
    }
    return frames;
}

// A source whose every block is `render` (called with the stream position
// of the block's first frame).
class FunctionSource final : public render_ahead::RenderAheadSource {
public:
    using Render = std::function<render_ahead::RenderedBlock(std::uint64_t first, std::span<float>,
                                                             std::span<float>)>;
    explicit FunctionSource(Render render) : render_(std::move(render)) {}

    render_ahead::RenderedBlock render_stereo_block(std::span<float> left,
                                                    std::span<float> right) override {
        const render_ahead::RenderedBlock block = render_(position_, left, right);
        position_ += block.completed;
        return block;
    }

private:
    Render render_;
    std::uint64_t position_ = 0;
};

// Fills the block with the signal and completes it.
inline render_ahead::RenderedBlock signal_block(std::uint64_t first, std::span<float> left,
                                                std::span<float> right) {
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = left_of(first + i);
        right[i] = right_of(first + i);
    }
    return {left.size(), false};
}

} // namespace pcm_core::testing
