// One voice slot of the piano: a sampled voice when the piano has a bank,
// else a modal voice (held in a box of its own, being large), and the 3 ms
// fade to silence of a stolen or silenced slot. The engine is chosen once,
// at construction, and never changes.
#pragma once

#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/piano_params.hpp>
#include <synth_core/synth/instruments/piano/modal_piano_voice.hpp>
#include <synth_core/synth/instruments/piano/sampled_piano_voice.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

namespace synth_core {

class PianoVoice {
public:
    // A sampled voice of `bank`, or a modal voice without one; the sanitized
    // `params` at `sample_rate` (the instrument's, at least 8000).
    PianoVoice(const std::shared_ptr<const PianoBank>& bank, const PianoParams& params,
               float sample_rate) noexcept;

    // A fading slot is reset first; then the engine's strike.
    void note_on(std::uint8_t key, float cents, float velocity) noexcept;
    // The key's release: a modal voice is damped, a sampled one releases.
    void release() noexcept;
    // Starts the 3 ms fade: fade gain 1, then × the fade factor each frame.
    void fast_stop() noexcept {
        fading_ = true;
        fade_gain_ = 1.0f;
    }
    // Adds the slot to both planes over min(left, right) frames while it
    // sounds; at the fade's end the slot is reset.
    void render(std::span<float> left, std::span<float> right) noexcept;
    // The engine reset (a modal voice keeps its oscillators and key), no
    // fade.
    void reset() noexcept;
    // A modal voice cleared back to its constructed state; nothing for a
    // sampled one.
    void clear() noexcept;
    // New (sanitized) parameters for the engine.
    void apply(const PianoParams& params) noexcept;

    [[nodiscard]] bool sounding() const noexcept;
    // Releasing, fading, or (modal) damped.
    [[nodiscard]] bool released() const noexcept;
    [[nodiscard]] bool fading() const noexcept { return fading_; }
    [[nodiscard]] float fade_gain() const noexcept { return fade_gain_; }
    [[nodiscard]] float fade_factor() const noexcept { return fade_factor_; }
    // The engine, or null when the slot holds the other kind.
    [[nodiscard]] const ModalPianoVoice* modal() const noexcept;
    [[nodiscard]] const SampledPianoVoice* sampled() const noexcept;

private:
    // render over one engine, visited once per call.
    template <class Engine>
    void render_frames(Engine& engine, std::span<float> left, std::span<float> right,
                       std::size_t frames) noexcept;

    std::variant<SampledPianoVoice, std::unique_ptr<ModalPianoVoice>> engine_;
    float fade_gain_ = 1.0f;
    float fade_factor_;
    bool fading_ = false;
};

} // namespace synth_core
