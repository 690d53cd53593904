// What every instrument built on a voice pool answers alike: notes go to the
// pool, release and silence go to every voice, the queries count sounding
// voices; rendering goes through two scratch planes in chunks no longer than
// the planes, so that they never grow.
#pragma once

#include <synth_core/synth/instrument/contract/instrument_description.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>
#include <synth_core/synth/voice/pool/voice_pool.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace synth_core {

template <PoolVoice V>
class PooledInstrument : public InstrumentModel {
public:
    // The most frames the voices render at once.
    static constexpr std::size_t chunk_frames = 256;

    // The polyphony an instrument is built with: 0 → 1, above 64 → 64.
    [[nodiscard]] static constexpr std::uint64_t voice_count(std::uint64_t requested) noexcept {
        return std::clamp<std::uint64_t>(requested, 1, most_instrument_voices);
    }

    [[nodiscard]] const VoicePool<V>& pool() const noexcept { return pool_; }

    // The pool chooses a voice (its own key, else free, else the oldest
    // released, else the oldest) and starts it.
    void note_on(std::uint8_t key, float cents, float velocity) noexcept final {
        pool_.note_on(key, cents, velocity);
    }
    // Releases the newest held voice of the key.
    void note_off(std::uint8_t key) noexcept final { pool_.note_off(key); }
    void release_all() noexcept final { pool_.release_all(); }
    // Every sounding voice starts its fast fade.
    void silence_all() noexcept final { pool_.silence_all(); }
    [[nodiscard]] bool is_silent() const noexcept final { return pool_.active_voice_count() == 0; }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept final {
        return pool_.active_voice_count();
    }
    [[nodiscard]] bool is_key_active(std::uint8_t key) const noexcept final {
        return pool_.is_key_active(key);
    }

protected:
    // voice_count(requested) voices, voice i built by make(i). The only
    // allocation of an instrument's voices; exhaustion ends the program.
    template <class Make>
    [[nodiscard]] static std::vector<V> make_voices(std::uint64_t requested, Make&& make) {
        const std::uint64_t count = voice_count(requested);
        std::vector<V> voices;
        voices.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            voices.push_back(make(static_cast<std::uint32_t>(i)));
        }
        return voices;
    }

    // Plain pools: every key may take its own sounding voice again.
    explicit PooledInstrument(std::vector<V> voices) noexcept : pool_(std::move(voices), false) {}

    // Adds min(left, right) frames of the voices into the output. With no
    // voice sounding, `idle(frames)` runs instead and nothing is added.
    // Otherwise each chunk zeroes the planes, lets the pool render its
    // voices into them, and calls `mix(plane_left, plane_right, out_left,
    // out_right)` per frame.
    template <class Idle, class Mix>
    void render_voices(std::span<float> left, std::span<float> right, Idle&& idle,
                       Mix&& mix) noexcept {
        const std::size_t frames = std::min(left.size(), right.size());
        if (pool_.active_voice_count() == 0) {
            idle(frames);
            return;
        }
        for (std::size_t start = 0; start < frames;) {
            const std::size_t m = std::min(chunk_frames, frames - start);
            const std::span<float> chunk_left = std::span(plane_left_).first(m);
            const std::span<float> chunk_right = std::span(plane_right_).first(m);
            std::fill(chunk_left.begin(), chunk_left.end(), 0.0f);
            std::fill(chunk_right.begin(), chunk_right.end(), 0.0f);
            pool_.render(chunk_left, chunk_right);
            for (std::size_t k = 0; k < m; ++k) {
                mix(chunk_left[k], chunk_right[k], left[start + k], right[start + k]);
            }
            start += m;
        }
    }

    // The pool's bookkeeping, then every voice.
    void reset_voices() noexcept {
        pool_.reset();
        for (V& voice : pool_.voices()) {
            voice.reset();
        }
    }

    VoicePool<V> pool_;

private:
    std::array<float, chunk_frames> plane_left_{};
    std::array<float, chunk_frames> plane_right_{};
};

} // namespace synth_core
