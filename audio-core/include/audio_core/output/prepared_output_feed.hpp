// The prepared output's device end as the device callback's feed, apart
// from the render side so that only the code that builds one needs the
// engine's output.
#pragma once

#include <audio_io_core/device/callback/callback_state.hpp>

#include <synth_core/synth/output/prepared_output.hpp>

#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace audio_core {

// The prepared output's device end as the callback's feed: the one adapter
// between the engine's output and the device layer's callback.
class PreparedOutputFeed final : public audio_io_core::callback::RenderFeed {
public:
    explicit PreparedOutputFeed(std::shared_ptr<synth_core::output::PreparedOutput> output) noexcept
        : output_(std::move(output)) {}
    void set_pending_playback_estimate(
        std::optional<pcm_core::MonotonicInstant> when) noexcept override {
        output_->feed().set_pending_playback_estimate(when);
    }
    void read_stereo(std::span<float> left, std::span<float> right) noexcept override {
        output_->feed().read_stereo(left, right);
    }

private:
    std::shared_ptr<synth_core::output::PreparedOutput> output_;
};

} // namespace audio_core
