// What every instrument built on a voice pool answers alike: notes go to the
// pool, release and silence go to every voice, the queries count sounding
// voices; rendering goes through the scratch planes of VoicePlanes.
#pragma once

#include <synth_core/synth/instrument/contract/instrument_description.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>
#include <synth_core/synth/instruments/voice_planes.hpp>
#include <synth_core/synth/voice/pool/voice_pool.hpp>

#include <algorithm>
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
    static constexpr std::size_t chunk_frames = VoicePlanes::chunk_frames;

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

    // VoicePlanes::render over the pool.
    template <class Idle, class Mix>
    void render_voices(std::span<float> left, std::span<float> right, Idle&& idle,
                       Mix&& mix) noexcept {
        planes_.render(pool_, left, right, std::forward<Idle>(idle), std::forward<Mix>(mix));
    }

    // The pool's bookkeeping, then every voice.
    void reset_voices() noexcept {
        pool_.reset();
        for (V& voice : pool_.voices()) {
            voice.reset();
        }
    }

    VoicePool<V> pool_;
    VoicePlanes planes_;
};

} // namespace synth_core
