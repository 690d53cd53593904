// The mapping install over a pool's voices. The host prepares one record
// per voice, in voice-index order: voice i takes record i. The preflight
// asks every voice before the install changes any, so a refusal by one
// leaves them all as they were; the install then hands each voice its
// record. `Record` is the host's record type, `accepts(voice, record)` and
// `install(voice, record)` its per-voice steps. An empty pool accepts and
// installs nothing.
#pragma once

#include <synth_core/synth/voice/pool/voice_pool.hpp>

#include <base_core/invariant.hpp>

#include <cstddef>
#include <span>
#include <utility>

namespace synth_core {

// True when there is a record for every voice and every voice accepts its
// own; changes nothing.
template <class V, class Record, class Accepts>
[[nodiscard]] bool preflight_pool_mapping(const VoicePool<V>& pool, std::span<Record> records,
                                          Accepts&& accepts) noexcept {
    const std::span<const V> voices = pool.voices();
    if (records.size() < voices.size()) {
        return false;
    }
    for (std::size_t i = 0; i < voices.size(); ++i) {
        if (!accepts(voices[i], records[i])) {
            return false;
        }
    }
    return true;
}

// After the preflight passed: every voice takes its record. Fewer records
// than voices is a program fault.
template <class V, class Record, class Install>
void apply_pool_mapping(VoicePool<V>& pool, std::span<Record> records, Install&& install) noexcept {
    const std::span<V> voices = pool.voices();
    LUTMORA_INVARIANT(records.size() >= voices.size(), "preflighted mapping voice");
    for (std::size_t i = 0; i < voices.size(); ++i) {
        install(voices[i], records[i]);
    }
}

} // namespace synth_core
