// The voice pool's holds: the pedal, the release of every voice of a key,
// and latch groups.
#pragma once

#include <synth_core/synth/voice/pool/voice_pool.hpp>

namespace synth_core {

// Clears the flags that hold a voice and releases it at once unless the pedal is down. While the
// pedal is down, release_key and release_latch_group change only the flags, and lifting it runs
// release_if_unkept over every voice.
template <PoolVoice V>
void VoicePool<V>::release_key(std::uint8_t key) noexcept {
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        if (!plays_key(i, key) || voices_[i].released() || !holds_[i].held) {
            continue;
        }
        holds_[i].held = false;
        holds_[i].latched = false;
        if (!pedal_down_) {
            voices_[i].release();
        }
    }
}

template <PoolVoice V>
void VoicePool<V>::set_sustain(bool down) noexcept requires GatedPoolVoice<V> {
    if (down == pedal_down_) {
        return;
    }
    pedal_down_ = down;
    if (down) {
        return;
    }
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        release_if_unkept(i);
    }
}

template <PoolVoice V>
void VoicePool<V>::release_latch_group(std::uint8_t group) noexcept requires GatedPoolVoice<V> {
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        // The latched flag has to be tested too, because clearing a latch leaves the old
        // latch_group in place.
        if (!holds_[i].latched || holds_[i].latch_group != group) {
            continue;
        }
        holds_[i].latched = false;
        if (!pedal_down_) {
            release_if_unkept(i);
        }
    }
}

} // namespace synth_core
