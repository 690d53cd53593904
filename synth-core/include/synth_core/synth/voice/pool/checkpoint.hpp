// The voice pool's checkpoint and frame twins: a cold pool built from the
// same compiled patch as a live one, which the staged render keeps so that
// it can take a frame back.
//
// Compatibility: both pools have one voice count, every bookkeeping list of
// that length, and voice by voice the same layout identity (two empty pools
// are compatible).
//
// Checkpoint copy (making the twin): the voice counts must match and every
// bookkeeping list must have the voice count's length; then every voice's
// node state is copied in index order, a refusal being a fault (callers
// check compatibility first); then keys, note ids, stamps, the stamp
// counter, the same-key reuse flag, the hold flags and the pedal.
//
// Frame twin save (before a pending frame), for voice counts that match and
// at most `most_frame_twin_voices` voices: each voice's sounding flag is
// whether the live voice sounds; a sounding voice has its node state copied
// live → twin; a silent one is not copied, except its transport block when
// the host handed its transport to the voices for the frame (the transport
// flag). The restore (an abandoned frame) runs the other way on the flags
// of the save. Bookkeeping is not part of a frame twin: only a checkpoint
// copy moves it.
//
// Every failure is a program fault: it means the twin was not built from
// its owner's compiled patch. Nothing allocates.
#pragma once

#include <synth_core/synth/voice/pool/voice_pool.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

namespace synth_core {
namespace voice_pool_checkpoint {

// A fault naming two counts that had to match.
[[noreturn]] inline void count_fault(const char* sentence, std::size_t first, std::size_t second,
                                     const char* file, int line) noexcept {
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(), "%s (%zu and %zu)", sentence, first, second);
    base_core::program_fault(text.data(), file, line);
}

} // namespace voice_pool_checkpoint

template <PoolVoice V>
bool VoicePool<V>::checkpoint_compatible(const VoicePool& a, const VoicePool& b) noexcept requires
    CheckpointPoolVoice<V> {
    const std::size_t count = a.voices_.size();
    const auto sized = [count](const VoicePool& pool) {
        return pool.voices_.size() == count && pool.keys_.size() == count &&
               pool.note_ids_.size() == count && pool.stamps_.size() == count &&
               pool.holds_.size() == count;
    };
    if (!sized(a) || !sized(b)) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!(a.voices_[i].layout_identity() == b.voices_[i].layout_identity())) {
            return false;
        }
    }
    return true;
}

template <PoolVoice V>
void VoicePool<V>::checkpoint_copy(
    VoicePool& destination, const VoicePool& source) noexcept requires CheckpointPoolVoice<V> {
    const std::size_t count = destination.voices_.size();
    if (source.voices_.size() != count) {
        voice_pool_checkpoint::count_fault("checkpoint voice counts must match", count,
                                           source.voices_.size(), __FILE__, __LINE__);
    }
    for (const VoicePool* pool : {static_cast<const VoicePool*>(&destination), &source}) {
        LUTMORA_INVARIANT(pool->keys_.size() == count && pool->note_ids_.size() == count &&
                              pool->stamps_.size() == count && pool->holds_.size() == count,
                          "checkpoint bookkeeping must match the voice count");
    }
    for (std::size_t i = 0; i < count; ++i) {
        const bool copied = destination.voices_[i].copy_state_from(source.voices_[i]);
        LUTMORA_INVARIANT(copied, "all voices admitted before copying any state");
    }
    std::copy(source.keys_.begin(), source.keys_.end(), destination.keys_.begin());
    std::copy(source.note_ids_.begin(), source.note_ids_.end(), destination.note_ids_.begin());
    std::copy(source.stamps_.begin(), source.stamps_.end(), destination.stamps_.begin());
    std::copy(source.holds_.begin(), source.holds_.end(), destination.holds_.begin());
    destination.counter_ = source.counter_;
    destination.same_key_reuse_off_ = source.same_key_reuse_off_;
    destination.pedal_down_ = source.pedal_down_;
}

template <PoolVoice V>
void VoicePool<V>::save_frame_twin(const VoicePool& live, VoicePool& twin, SoundingFlags& sounding,
                                   bool transport_handed) noexcept requires CheckpointPoolVoice<V> {
    check_frame_twin(live, twin);
    for (std::size_t i = 0; i < live.voices_.size(); ++i) {
        sounding[i] = live.voices_[i].sounding();
    }
    copy_frame_twin(twin, live, sounding, transport_handed);
}

template <PoolVoice V>
void VoicePool<V>::restore_frame_twin(
    VoicePool& live, const VoicePool& twin, const SoundingFlags& sounding,
    bool transport_handed) noexcept requires CheckpointPoolVoice<V> {
    check_frame_twin(live, twin);
    copy_frame_twin(live, twin, sounding, transport_handed);
}

template <PoolVoice V>
void VoicePool<V>::check_frame_twin(const VoicePool& live, const VoicePool& twin) noexcept {
    if (twin.voices_.size() != live.voices_.size()) {
        voice_pool_checkpoint::count_fault("cold frame voice counts", live.voices_.size(),
                                           twin.voices_.size(), __FILE__, __LINE__);
    }
    LUTMORA_INVARIANT(live.voices_.size() <= most_frame_twin_voices,
                      "a frame twin holds at most 64 voices");
}

template <PoolVoice V>
void VoicePool<V>::copy_frame_twin(VoicePool& to, const VoicePool& from,
                                   const SoundingFlags& sounding,
                                   bool transport_handed) noexcept requires CheckpointPoolVoice<V> {
    for (std::size_t i = 0; i < to.voices_.size(); ++i) {
        if (sounding[i]) {
            const bool copied = to.voices_[i].copy_state_from(from.voices_[i]);
            LUTMORA_INVARIANT(copied, "private frame twins retain exact resources");
        } else if (transport_handed) {
            to.voices_[i].transport = from.voices_[i].transport;
        }
    }
}

} // namespace synth_core
