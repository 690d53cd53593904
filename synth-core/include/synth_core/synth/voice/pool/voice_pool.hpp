// The voices of a polyphonic instrument and the bookkeeping that decides
// which voice a note takes and which one a note-off releases.
//
// One template serves every voice type. Beside the voices it keeps parallel
// lists indexed by voice: the key of the last key note, the id of the last
// identified note (absent for key notes), the stamp of the latest start and
// three hold bytes (held, latched, latch group). A stamp is the value of a
// counter incremented before every start, so larger means newer and 0 means
// never started. Every decision is one pass over the lists; nothing
// allocates after construction.
//
// Choosing a voice for key K keeps four candidates in one pass, each with
// its own rule, and takes the first that exists:
//   1. same key: a sounding voice without a note id whose key is K, newest
//      stamp (only when same-key reuse is allowed);
//   2. free: a voice that is not sounding, smallest stamp (never-used voices
//      all have stamp 0, so the lowest index wins);
//   3. released: a sounding voice in its release, smallest stamp;
//   4. oldest: any sounding voice, smallest stamp.
// Ties keep the lower index. Re-striking a key thus restarts its own voice,
// and stealing takes released voices before held ones, oldest first. A
// stolen voice is simply started again; the pool does not release it first.
//
// The pedal, the latches and the identified notes (voice_pool_hold.hpp,
// voice_pool_identified.hpp) are driven only for voice types that report a
// gate; the instruments with plain voices use note-on, note-off, release,
// silence, reset, render and the queries.
#pragma once

#include <synth_core/synth/mpe/track_note_event.hpp>
#include <synth_core/synth/voice/pool/notes.hpp>

#include <dsp_core/memory/storage.hpp>

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace synth_core {

// What the pool asks of every voice type: whether it may still produce sound
// (sounding), whether it is already in its release or being stopped
// (released), its note-on, its release, its short fade to silence
// (fast_stop), and rendering that adds its output to both planes.
template <class V>
concept PoolVoice = requires(V& voice, const V& seen, std::uint8_t key, float value,
                             std::span<float> plane) {
    { seen.sounding() } -> std::same_as<bool>;
    { seen.released() } -> std::same_as<bool>;
    voice.note_on(key, value, value);
    voice.release();
    voice.fast_stop();
    voice.render(plane, plane);
};

// A voice with a gate, which the pedal, latches and identified releases
// look at: open while the note is held or sustained, and whether a fast stop
// is under way.
template <class V>
concept GatedPoolVoice = PoolVoice<V> && requires(const V& seen) {
    { seen.gated() } -> std::same_as<bool>;
    { seen.stopping() } -> std::same_as<bool>;
};

// A gated voice that identified notes can start and shape: a start from a
// kind 0 or 3 event, kind 3's initial expression (current and target at
// once), per-note values applied at once (kind 2) and approached by
// smoothing (kind 4). The voice decodes the event's values itself.
template <class V>
concept IdentifiedPoolVoice = GatedPoolVoice<V> && requires(V& voice, const TrackNoteEvent& event) {
    voice.start_identified(event);
    voice.set_initial_expression(event);
    voice.set_expression(event);
    voice.approach_expression(event);
};

// A voice a checkpoint or frame twin can copy (voice/pool/checkpoint.hpp):
// its node state copied from a twin (false when the two are not twins), its
// layout identity, and its transport block.
template <class V>
concept CheckpointPoolVoice = PoolVoice<V> && requires(V& voice, const V& seen) {
    { voice.copy_state_from(seen) } -> std::same_as<bool>;
    { seen.layout_identity() == seen.layout_identity() } -> std::convertible_to<bool>;
    voice.transport = seen.transport;
};

// Per voice: held while the key or identified note is down, latched while a
// latch keeps the released note sounding, and the latch group (meaningful
// while latched).
struct HoldFlags {
    bool held = false;
    bool latched = false;
    std::uint8_t latch_group = 0;

    friend bool operator==(const HoldFlags&, const HoldFlags&) = default;
};
static_assert(sizeof(HoldFlags) == 3);

// Which voice a probe looks at: the newest sounding voice (largest stamp,
// equal stamps going to the higher index), the voice at an index, or the
// first sounding voice carrying an identified-note id.
struct VoiceSelector {
    enum class Kind : std::uint8_t { Newest = 0, AtIndex = 1, Identified = 2 };

    Kind kind = Kind::Newest;
    std::uint64_t value = 0; // the index or the id

    [[nodiscard]] static constexpr VoiceSelector newest() noexcept { return {Kind::Newest, 0}; }
    [[nodiscard]] static constexpr VoiceSelector at(std::size_t index) noexcept {
        return {Kind::AtIndex, index};
    }
    [[nodiscard]] static constexpr VoiceSelector identified(std::uint64_t id) noexcept {
        return {Kind::Identified, id};
    }
};

// A sounding voice as a probe sees it.
template <class V>
struct VoiceSummary {
    std::optional<std::uint64_t> note_id;
    bool released = false;
    std::uint8_t index = 0;
    std::uint8_t key = 0;
    const V* voice = nullptr;

    // The note the voice plays: its identified note, or else its key.
    [[nodiscard]] NoteIdentity identity() const noexcept {
        return note_id ? NoteIdentity::identified(*note_id) : NoteIdentity::key_note(key);
    }
};

template <PoolVoice V>
class VoicePool {
public:
    // Takes the voices as they are; every bookkeeping list zeroed, the stamp
    // counter 0, the pedal up. `same_key_reuse_off` keeps a re-struck key
    // from taking its own sounding voice (a piano with sampled layers lets
    // repeated notes overlap).
    VoicePool(std::vector<V> voices, bool same_key_reuse_off) noexcept
        : voices_(std::move(voices)), keys_(voices_.size(), 0), note_ids_(voices_.size()),
          stamps_(voices_.size(), 0), holds_(voices_.size()),
          same_key_reuse_off_(same_key_reuse_off) {}

    // What a pool of `voices` voices occupies: its five lists, each the voice
    // count times the size of one element, and one allocation per non-empty
    // list. Refused as a capacity overflow when a sum leaves 64 bits.
    [[nodiscard]] static std::expected<dsp_core::StorageSize, dsp_core::StorageError>
    storage_size(std::uint64_t voices) noexcept;

    // The voice a note for `key` would take (see the file comment), or none
    // in an empty pool. Same-key reuse needs `same_key_allowed` and the
    // pool's reuse not switched off.
    [[nodiscard]] std::optional<std::size_t> choose_voice(std::uint8_t key,
                                                          bool same_key_allowed) const noexcept;

    // Chooses a voice, stamps it (key, no note id, held, not latched; the
    // latch group byte stays) and calls the voice's note-on. The velocity is
    // the voice's business: callers turn zero-velocity note-ons into
    // note-offs before they reach the pool. An empty pool drops the note.
    void note_on(std::uint8_t key, float cents, float velocity,
                 bool same_key_allowed = true) noexcept;

    // Releases at most one voice: the newest key-note voice of `key` that is
    // sounding, not released and held. Its hold and latch are cleared; with
    // the pedal down it keeps sounding. Nothing matches: nothing happens.
    void note_off(std::uint8_t key) noexcept;

    // Every held key-note voice of `key` that is sounding and not released
    // loses its hold and, unless the pedal is down, is released: the
    // note-off of an instrument whose voices of one key may overlap.
    void release_key(std::uint8_t key) noexcept;

    // The sustain pedal. Pressing only records it; releasing releases every
    // voice that is neither held nor latched and is sounding, gated and not
    // stopping. The same value twice does nothing.
    void set_sustain(bool down) noexcept requires GatedPoolVoice<V>;

    // Every voice latched in `group` loses its latch; with the pedal up, one
    // that is not held is released (when sounding, gated and not stopping).
    void release_latch_group(std::uint8_t group) noexcept requires GatedPoolVoice<V>;

    // An identified start (kind 0 or 3). A velocity byte of 0 acts as a
    // release of the id. A start whose id already sounds is refused (false)
    // and changes nothing. Otherwise a voice is chosen without same-key
    // reuse, stamped with the key (clamped to 127) and the id, and started;
    // for kind 3 a sounding voice then takes the initial expression. True
    // when a voice was chosen; any other kind is refused.
    bool identified_note_on(const TrackNoteEvent& event) noexcept requires IdentifiedPoolVoice<V>;

    // An identified release with a latch flag and group (kind 1 passes 0,
    // 0): the first voice in index order that carries the id and sounds.
    // None: false. A voice whose gate is closed or that is stopping is left
    // alone. A held voice loses its hold and takes the latch; unlatched and
    // with the pedal up it is released. True whenever a voice was found.
    bool identified_note_off(std::uint64_t id, std::uint8_t latch,
                             std::uint8_t group) noexcept requires GatedPoolVoice<V>;

    // Per-note values (kind 2 at once, kind 4 by smoothing) for the first
    // sounding voice carrying the event's id; false when none does or the
    // event is of another kind.
    bool note_expression(const TrackNoteEvent& event) noexcept requires IdentifiedPoolVoice<V>;

    // The first sounding voice carrying `id`.
    [[nodiscard]] std::optional<std::size_t> find_identified(std::uint64_t id) const noexcept;

    // Every hold and latch cleared and the pedal up; then every sounding
    // voice not yet released is released.
    void release_all() noexcept;
    // The same clearing; then every sounding voice starts its fast stop.
    void silence_all() noexcept;
    // The bookkeeping back to its constructed state (counter 0, keys, stamps
    // and holds 0, no note ids, pedal up). The voices themselves are reset
    // by their instrument.
    void reset() noexcept;

    // Every sounding voice, in index order, adds min(left, right) frames to
    // both planes.
    void render(std::span<float> left, std::span<float> right) noexcept;

    // A key-note voice of `key` sounds (released voices count).
    [[nodiscard]] bool is_key_active(std::uint8_t key) const noexcept;
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept;
    // The selected voice when it sounds, else nothing.
    [[nodiscard]] std::optional<VoiceSummary<V>>
    probe(const VoiceSelector& selector) const noexcept;

    // Checkpoint and frame twins (voice/pool/checkpoint.hpp). A frame twin
    // records whether each voice sounded at the save, for at most
    // `most_frame_twin_voices` voices.
    static constexpr std::size_t most_frame_twin_voices = 64;
    using SoundingFlags = std::array<bool, most_frame_twin_voices>;
    [[nodiscard]] static bool
    checkpoint_compatible(const VoicePool& a,
                          const VoicePool& b) noexcept requires CheckpointPoolVoice<V>;
    static void checkpoint_copy(VoicePool& destination,
                                const VoicePool& source) noexcept requires CheckpointPoolVoice<V>;
    static void save_frame_twin(const VoicePool& live, VoicePool& twin, SoundingFlags& sounding,
                                bool transport_handed) noexcept requires CheckpointPoolVoice<V>;
    static void restore_frame_twin(VoicePool& live, const VoicePool& twin,
                                   const SoundingFlags& sounding,
                                   bool transport_handed) noexcept requires CheckpointPoolVoice<V>;

    [[nodiscard]] std::size_t size() const noexcept { return voices_.size(); }
    // The voices, for their instrument's own walks (reset, new parameters).
    [[nodiscard]] std::span<V> voices() noexcept { return voices_; }
    [[nodiscard]] std::span<const V> voices() const noexcept { return voices_; }
    [[nodiscard]] std::uint8_t key(std::size_t index) const noexcept { return keys_[index]; }
    [[nodiscard]] std::optional<std::uint64_t> note_id(std::size_t index) const noexcept {
        return note_ids_[index];
    }
    [[nodiscard]] std::uint64_t stamp(std::size_t index) const noexcept { return stamps_[index]; }
    [[nodiscard]] HoldFlags hold(std::size_t index) const noexcept { return holds_[index]; }
    [[nodiscard]] std::uint64_t stamp_counter() const noexcept { return counter_; }
    [[nodiscard]] bool pedal_down() const noexcept { return pedal_down_; }

private:
    // Stamps voice `index` for a start of `key` (and `id` for an identified
    // note): the counter goes up first, so the first start gets stamp 1. The
    // counter is a plain increment: 2^64 starts are out of reach.
    void stamp_start(std::size_t index, std::uint8_t key,
                     std::optional<std::uint64_t> id) noexcept {
        ++counter_;
        stamps_[index] = counter_;
        keys_[index] = key;
        note_ids_[index] = id;
        holds_[index].held = true;
        holds_[index].latched = false;
    }

    // The frame twin's voice counts (live first in the fault), and one
    // pass of it: `to` takes `from`'s node state where the flag is set,
    // else its transport block when the host handed its transport.
    static void check_frame_twin(const VoicePool& live, const VoicePool& twin) noexcept;
    static void copy_frame_twin(VoicePool& to, const VoicePool& from, const SoundingFlags& sounding,
                                bool transport_handed) noexcept requires CheckpointPoolVoice<V>;

    void clear_holds() noexcept {
        for (HoldFlags& hold : holds_) {
            hold = HoldFlags{};
        }
        pedal_down_ = false;
    }

    // A key-note voice of `key` that sounds.
    [[nodiscard]] bool plays_key(std::size_t index, std::uint8_t key) const noexcept {
        return !note_ids_[index] && keys_[index] == key && voices_[index].sounding();
    }

    // The pedal or a latch no longer keeps this voice: released unless held,
    // when it is sounding with an open gate and not stopping.
    void release_if_unkept(std::size_t index) noexcept requires GatedPoolVoice<V> {
        const V& voice = voices_[index];
        if (!holds_[index].held && !holds_[index].latched && voice.sounding() && voice.gated() &&
            !voice.stopping()) {
            voices_[index].release();
        }
    }

    std::vector<V> voices_;
    std::vector<std::uint8_t> keys_;
    std::vector<std::optional<std::uint64_t>> note_ids_;
    std::vector<std::uint64_t> stamps_;
    std::vector<HoldFlags> holds_;
    std::uint64_t counter_ = 0;
    bool same_key_reuse_off_;
    bool pedal_down_ = false;
};

template <PoolVoice V>
std::expected<dsp_core::StorageSize, dsp_core::StorageError>
VoicePool<V>::storage_size(std::uint64_t voices) noexcept {
    constexpr std::array<std::uint64_t, 5> element_bytes{sizeof(V), sizeof(std::uint8_t),
                                                         sizeof(std::optional<std::uint64_t>),
                                                         sizeof(std::uint64_t), sizeof(HoldFlags)};
    const auto overflow = [] {
        return std::unexpected(
            dsp_core::StorageError::from_layout(dsp_core::StorageLayoutError::CapacityOverflow));
    };
    dsp_core::StorageSize total;
    for (const std::uint64_t bytes_each : element_bytes) {
        std::uint64_t bytes = 0;
        if (__builtin_mul_overflow(voices, bytes_each, &bytes)) {
            return overflow();
        }
        const auto sum = dsp_core::checked_add(total, {bytes, voices > 0 ? 1u : 0u});
        if (!sum) {
            return overflow();
        }
        total = *sum;
    }
    return total;
}

template <PoolVoice V>
std::optional<std::size_t> VoicePool<V>::choose_voice(std::uint8_t key,
                                                      bool same_key_allowed) const noexcept {
    const bool by_key = same_key_allowed && !same_key_reuse_off_;
    std::optional<std::size_t> same;
    std::optional<std::size_t> free;
    std::optional<std::size_t> released;
    std::optional<std::size_t> oldest;
    const auto older = [this](const std::optional<std::size_t>& candidate, std::size_t index) {
        return !candidate || stamps_[index] < stamps_[*candidate];
    };
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        const V& voice = voices_[i];
        if (!voice.sounding()) {
            if (older(free, i)) {
                free = i;
            }
            continue;
        }
        if (by_key && !note_ids_[i] && keys_[i] == key && (!same || stamps_[i] > stamps_[*same])) {
            same = i;
        }
        if (voice.released() && older(released, i)) {
            released = i;
        }
        if (older(oldest, i)) {
            oldest = i;
        }
    }
    if (same) {
        return same;
    }
    if (free) {
        return free;
    }
    return released ? released : oldest;
}

template <PoolVoice V>
void VoicePool<V>::note_on(std::uint8_t key, float cents, float velocity,
                           bool same_key_allowed) noexcept {
    const std::optional<std::size_t> chosen = choose_voice(key, same_key_allowed);
    if (!chosen) {
        return;
    }
    stamp_start(*chosen, key, std::nullopt);
    voices_[*chosen].note_on(key, cents, velocity);
}

template <PoolVoice V>
void VoicePool<V>::note_off(std::uint8_t key) noexcept {
    std::optional<std::size_t> newest;
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        if (plays_key(i, key) && !voices_[i].released() && holds_[i].held &&
            (!newest || stamps_[i] > stamps_[*newest])) {
            newest = i;
        }
    }
    if (!newest) {
        return;
    }
    holds_[*newest].held = false;
    holds_[*newest].latched = false;
    if (!pedal_down_) {
        voices_[*newest].release();
    }
}

template <PoolVoice V>
std::optional<std::size_t> VoicePool<V>::find_identified(std::uint64_t id) const noexcept {
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        if (note_ids_[i] == id && voices_[i].sounding()) {
            return i;
        }
    }
    return std::nullopt;
}

template <PoolVoice V>
void VoicePool<V>::release_all() noexcept {
    clear_holds();
    for (V& voice : voices_) {
        if (voice.sounding() && !voice.released()) {
            voice.release();
        }
    }
}

template <PoolVoice V>
void VoicePool<V>::silence_all() noexcept {
    clear_holds();
    for (V& voice : voices_) {
        if (voice.sounding()) {
            voice.fast_stop();
        }
    }
}

template <PoolVoice V>
void VoicePool<V>::reset() noexcept {
    counter_ = 0;
    std::fill(keys_.begin(), keys_.end(), std::uint8_t{0});
    std::fill(stamps_.begin(), stamps_.end(), std::uint64_t{0});
    std::fill(note_ids_.begin(), note_ids_.end(), std::nullopt);
    clear_holds();
}

template <PoolVoice V>
void VoicePool<V>::render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    for (V& voice : voices_) {
        if (voice.sounding()) {
            voice.render(left.first(frames), right.first(frames));
        }
    }
}

template <PoolVoice V>
bool VoicePool<V>::is_key_active(std::uint8_t key) const noexcept {
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        if (plays_key(i, key)) {
            return true;
        }
    }
    return false;
}

template <PoolVoice V>
std::uint64_t VoicePool<V>::active_voice_count() const noexcept {
    return static_cast<std::uint64_t>(std::count_if(
        voices_.begin(), voices_.end(), [](const V& voice) { return voice.sounding(); }));
}

template <PoolVoice V>
std::optional<VoiceSummary<V>> VoicePool<V>::probe(const VoiceSelector& selector) const noexcept {
    std::optional<std::size_t> found;
    switch (selector.kind) {
    case VoiceSelector::Kind::Newest:
        for (std::size_t i = 0; i < voices_.size(); ++i) {
            if (voices_[i].sounding() && (!found || stamps_[i] >= stamps_[*found])) {
                found = i;
            }
        }
        break;
    case VoiceSelector::Kind::AtIndex:
        if (selector.value < voices_.size() && voices_[selector.value].sounding()) {
            found = static_cast<std::size_t>(selector.value);
        }
        break;
    case VoiceSelector::Kind::Identified:
        found = find_identified(selector.value);
        break;
    }
    if (!found) {
        return std::nullopt;
    }
    const std::size_t i = *found;
    return VoiceSummary<V>{note_ids_[i], voices_[i].released(), static_cast<std::uint8_t>(i),
                           keys_[i], &voices_[i]};
}

} // namespace synth_core

#include <synth_core/synth/voice/pool/checkpoint.hpp>
#include <synth_core/synth/voice/pool/voice_pool_hold.hpp>
#include <synth_core/synth/voice/pool/voice_pool_identified.hpp>
