// The voices of one instrument in one of two bank modes, behind a single
// set of voice operations:
//   Mono: one monophonic voice (the voice with its held-note logic),
//         owned through a pointer;
//   Pool: a voice pool holding its voices inline, in voice-index order.
// The mode is chosen once from the compiled voice configuration and never
// changes. Each operation forwards to the mono voice or to the pool; the
// few the pool does not carry (controls, parameters, the pitch offset, the
// transport) go to every pooled voice in index order, so an empty pool
// does nothing. The holder keeps no state beyond its mode and what it
// owns, and nothing allocates after construction.
//
// The voice type and the mono record vocabulary are template parameters
// because the voices come from above this folder; the modular instrument
// names its holder in synth/modular/runtime/voice/modular_voice_holder.hpp.
#pragma once

#include <synth_core/synth/common/transport_clock.hpp>
#include <synth_core/synth/voice/config/voice_config.hpp>
#include <synth_core/synth/voice/mono/state/held/held_notes.hpp>
#include <synth_core/synth/voice/mono/state/held/mono_voice.hpp>
#include <synth_core/synth/voice/mono/state/held/scaled_transport.hpp>
#include <synth_core/synth/voice/pool/voice_pool.hpp>
#include <synth_core/synth/voice/pool/voice_pool_mapping.hpp>

#include <synth_core/synth/mpe/track_note_event.hpp>

#include <base_core/invariant.hpp>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace synth_core {

// The voice part of a compiled patch: tag 1 is monophonic with `mono`'s
// settings; any other tag is polyphonic with `voice_count` voices.
struct CompiledVoiceConfig {
    static constexpr std::uint8_t mono_tag = 1;

    std::uint8_t tag = 0;
    MonoVoiceConfig mono{};
    std::uint32_t voice_count = 0;

    [[nodiscard]] bool is_mono() const noexcept { return tag == mono_tag; }
};

// What the holder asks of a voice beyond the mono and pool contracts: the
// four global expression values, a parameter value at a node and position,
// and the host's pitch offset in semitones.
template <class V, class Controls, class Value>
concept HeldVoice = requires(V& voice, const Controls& controls, std::size_t index, Value value,
                             double semitones) {
    voice.set_controls(controls);
    voice.apply_parameter(index, index, value);
    voice.set_pitch_offset(semitones);
};

// What the holder asks of the mono record vocabulary beyond the mono
// voice's: reading an identified event's start, its per-note values and
// its second record.
template <class R>
concept HolderRecords = MonoRecords<R> && requires(const TrackNoteEvent& event) {
    { R::identified_event(event) } -> std::convertible_to<typename R::IdentifiedEvent>;
    { R::expression_lanes(event) } -> std::convertible_to<NoteLanes>;
    { R::record_lanes(event) } -> std::convertible_to<NoteLanes>;
};

template <class V, class R>
requires MonoVoiceTarget<V, R> && HolderRecords<R> && IdentifiedPoolVoice<V> &&
    CheckpointPoolVoice<V>
class VoiceHolder {
public:
    using Mono = MonoVoice<V, R>;
    using Pool = VoicePool<V>;
    enum class Mode : std::uint8_t { Mono = 0, Pool = 1 };
    // Which voices sounded when a frame twin was saved (Mono uses the
    // first flag).
    using FrameTwinFlags = typename Pool::SoundingFlags;

    // Mono: voice 0 from `make_voice(0)` inside a mono voice with the
    // configuration's settings. Pool: voices 0 … N−1 from `make_voice`, in
    // that order, then the pool over them.
    template <class MakeVoice>
    requires std::invocable<MakeVoice&, std::uint32_t>
    [[nodiscard]] static VoiceHolder build(const CompiledVoiceConfig& config,
                                           MakeVoice&& make_voice) {
        if (config.is_mono()) {
            return VoiceHolder(std::make_unique<Mono>(make_voice(std::uint32_t{0}), config.mono));
        }
        return VoiceHolder(Pool(collect_voices(config.voice_count, make_voice), false));
    }

    // Voices 0 … count−1 from `make_voice`, in index order.
    template <class MakeVoice>
    [[nodiscard]] static std::vector<V> collect_voices(std::uint32_t count, MakeVoice& make_voice) {
        std::vector<V> voices;
        voices.reserve(count);
        for (std::uint32_t index = 0; index < count; ++index) {
            voices.push_back(make_voice(index));
        }
        return voices;
    }

    [[nodiscard]] Mode mode() const noexcept {
        return std::holds_alternative<MonoSlot>(bank_) ? Mode::Mono : Mode::Pool;
    }

    void note_on(std::uint8_t key, float cents, float velocity) noexcept {
        visit([&](Mono& mono) { mono.note_on(key, cents, velocity); },
              [&](Pool& pool) { pool.note_on(key, cents, velocity); });
    }
    // Mono: the release of key min(key, 127).
    void note_off(std::uint8_t key) noexcept {
        visit(
            [&](Mono& mono) { (void)mono.note_off(NoteIdentity::key_note(clamp_key(key)), 0, 0); },
            [&](Pool& pool) { pool.note_off(key); });
    }
    void set_sustain(bool down) noexcept {
        visit([&](Mono& mono) { mono.set_sustain(down); },
              [&](Pool& pool) { pool.set_sustain(down); });
    }
    void release_all() noexcept {
        visit([](Mono& mono) { mono.release_all(); }, [](Pool& pool) { pool.release_all(); });
    }
    void silence_all() noexcept {
        visit([](Mono& mono) { mono.silence_all(); }, [](Pool& pool) { pool.silence_all(); });
    }
    // Mono: the held notes and the sounding note cleared (the voice itself
    // is reset by its owner's other reset steps). Pool: its bookkeeping.
    void reset() noexcept {
        visit([](Mono& mono) { mono.reset(); }, [](Pool& pool) { pool.reset(); });
    }
    void render(std::span<float> left, std::span<float> right) noexcept {
        visit([&](Mono& mono) { mono.render(left, right); },
              [&](Pool& pool) { pool.render(left, right); });
    }
    void set_transport(const TransportClock& clock) noexcept {
        visit([&](Mono& mono) { mono.set_transport(clock); },
              [&](Pool& pool) {
                  for (V& voice : pool.voices()) {
                      write_voice_transport(voice, clock);
                  }
              });
    }

    // Mono: 1 while the voice sounds, else 0.
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept {
        return visit(
            [](const Mono& mono) { return std::uint64_t{mono.voice().sounding() ? 1u : 0u}; },
            [](const Pool& pool) { return pool.active_voice_count(); });
    }
    [[nodiscard]] bool is_key_active(std::uint8_t key) const noexcept {
        return visit([&](const Mono& mono) { return mono.is_key_active(key); },
                     [&](const Pool& pool) { return pool.is_key_active(key); });
    }
    [[nodiscard]] bool identified_note_present(std::uint64_t id) const noexcept {
        return visit([&](const Mono& mono) { return mono.identified_note_present(id); },
                     [&](const Pool& pool) { return pool.find_identified(id).has_value(); });
    }
    [[nodiscard]] std::optional<VoiceSummary<V>>
    probe_voice(const VoiceSelector& selector) const noexcept {
        return visit([&](const Mono& mono) { return mono.probe(selector); },
                     [&](const Pool& pool) { return pool.probe(selector); });
    }

    // Identified-note events. Kind 0: a start with an empty initial
    // expression; kind 3: the same start with the event's second record.
    void identified_note_on(const TrackNoteEvent& event) noexcept {
        visit([&](Mono& mono) { (void)mono.identified_note_on(R::identified_event(event), {}); },
              [&](Pool& pool) { (void)pool.identified_note_on(event); });
    }
    void identified_event_kind3(const TrackNoteEvent& event) noexcept {
        visit(
            [&](Mono& mono) {
                (void)mono.identified_note_on(R::identified_event(event), R::record_lanes(event));
            },
            [&](Pool& pool) { (void)pool.identified_note_on(event); });
    }
    // Kind 1: the release of `id`; kind 5: the same release with a latch
    // flag (the first byte) and a latch group (the second).
    void identified_note_off(std::uint64_t id) noexcept { identified_release(id, 0, 0); }
    void identified_event_kind5(std::uint64_t id, std::array<std::uint8_t, 2> bytes) noexcept {
        identified_release(id, bytes[0], bytes[1]);
    }
    // Kind 2: per-note values at once; kind 4: the second record as
    // targets approached by smoothing.
    void identified_event_kind2(const TrackNoteEvent& event) noexcept {
        visit(
            [&](Mono& mono) { (void)mono.set_controls(event.note_id, R::expression_lanes(event)); },
            [&](Pool& pool) { (void)pool.note_expression(event); });
    }
    void identified_event_kind4(const TrackNoteEvent& event) noexcept {
        visit([&](Mono& mono) { (void)mono.set_expression(event.note_id, R::record_lanes(event)); },
              [&](Pool& pool) { (void)pool.note_expression(event); });
    }
    // Kind 6: every note latched in the group loses its latch.
    void identified_event_kind6(std::uint8_t group) noexcept {
        visit([&](Mono& mono) { mono.release_latch_group(group); },
              [&](Pool& pool) { pool.release_latch_group(group); });
    }

    // The four global expression values on the voice or every voice.
    template <class Controls>
    void set_global_expression(const Controls& controls) noexcept {
        each_voice([&](V& voice) { voice.set_controls(controls); });
    }
    // A parameter value (an update, or a mapping's value) on the voice or
    // every voice.
    template <class Value>
    void apply_update(std::size_t node, std::size_t position, Value value) noexcept {
        each_voice([&](V& voice) { voice.apply_parameter(node, position, value); });
    }
    template <class Value>
    void apply_mapping_value(std::size_t node, std::size_t position, Value value) noexcept {
        apply_update(node, position, value);
    }
    // The host's pitch offset in semitones on the voice or every voice.
    void set_pitch_offset(double semitones) noexcept {
        each_voice([&](V& voice) { voice.set_pitch_offset(semitones); });
    }
    // One staged frame: `stage(voice)` for the mono voice, or for every
    // pooled voice in index order (an empty pool calls it never). The
    // staging context is the caller's: it renders, sums and records.
    template <class Stage>
    requires std::invocable<Stage&, V&>
    void stage_block(Stage&& stage) noexcept {
        each_voice([&](V& voice) { stage(voice); });
    }

    // The instrument's voice envelope controls on the voice or every voice.
    template <class Controls>
    void set_voice_controls(const Controls& controls) noexcept {
        each_voice([&](V& voice) { voice.set_voice_controls(controls); });
    }
    // Every voice back to its state after construction (its settings kept):
    // the node states, node events included, with the rest of the voice.
    // Together with reset() this is the whole of an instrument's reset.
    void reset_node_events() noexcept {
        each_voice([](V& voice) { (void)voice.reset(); });
    }

    // Mono and Mono: the voices' layout identities agree. Pool and Pool:
    // the pool's test. Mixed modes: false.
    [[nodiscard]] static bool checkpoint_compatible(const VoiceHolder& a,
                                                    const VoiceHolder& b) noexcept {
        if (a.mode() != b.mode()) {
            return false;
        }
        if (a.mode() == Mode::Mono) {
            return a.mono().voice().layout_identity() == b.mono().voice().layout_identity();
        }
        return Pool::checkpoint_compatible(a.pool(), b.pool());
    }
    // A checkpoint twin is made from its own holder, so the modes always
    // match; a mixed pair is a program fault.
    static void checkpoint_copy(VoiceHolder& destination, const VoiceHolder& source) noexcept {
        LUTMORA_INVARIANT(destination.mode() == source.mode(), "checkpoint bank modes must match");
        if (source.mode() == Mode::Mono) {
            Mono::checkpoint_copy(destination.mono(), source.mono());
        } else {
            Pool::checkpoint_copy(destination.pool(), source.pool());
        }
    }
    // The cold frame twin of a pending frame: saved before it, restored
    // when it is abandoned, on the flags of the save. Mixed modes are a
    // program fault.
    static void save_frame_twin(const VoiceHolder& live, VoiceHolder& twin,
                                FrameTwinFlags& sounding, bool transport_handed) noexcept {
        check_twin_modes(live, twin);
        if (live.mode() == Mode::Mono) {
            sounding[0] = Mono::save_frame_twin(live.mono(), twin.mono(), transport_handed);
        } else {
            Pool::save_frame_twin(live.pool(), twin.pool(), sounding, transport_handed);
        }
    }
    static void restore_frame_twin(VoiceHolder& live, const VoiceHolder& twin,
                                   const FrameTwinFlags& sounding, bool transport_handed) noexcept {
        check_twin_modes(live, twin);
        if (live.mode() == Mode::Mono) {
            Mono::restore_frame_twin(live.mono(), twin.mono(), sounding[0], transport_handed);
        } else {
            Pool::restore_frame_twin(live.pool(), twin.pool(), sounding, transport_handed);
        }
    }

    // The mapping install's voice steps over the host's per-voice records
    // (`Record` its record type). Mono: the voice takes the first record;
    // Pool: voice i takes record i. The preflight asks `accepts(voice,
    // record)` of every voice and changes nothing (Mono refuses an empty
    // list, Pool a list shorter than its voices); the apply, after a
    // passed preflight, hands each voice its record through
    // `install(voice, record)`.
    template <class Record, class Accepts>
    [[nodiscard]] bool preflight_mapping(std::span<Record> records,
                                         Accepts&& accepts) const noexcept {
        return visit(
            [&](const Mono& mono) { return mono.preflight_mapping(records, accepts); },
            [&](const Pool& pool) { return preflight_pool_mapping(pool, records, accepts); });
    }
    template <class Record, class Install>
    void apply_mapping_voice(std::span<Record> records, Install&& install) noexcept {
        visit([&](Mono& mono) { mono.apply_mapping(records, install); },
              [&](Pool& pool) { apply_pool_mapping(pool, records, install); });
    }

    // The owned bank, for the host's own walks; asking for the other mode
    // is a program fault.
    [[nodiscard]] Mono& mono() noexcept { return *std::get<MonoSlot>(bank_); }
    [[nodiscard]] const Mono& mono() const noexcept { return *std::get<MonoSlot>(bank_); }
    [[nodiscard]] Pool& pool() noexcept { return std::get<Pool>(bank_); }
    [[nodiscard]] const Pool& pool() const noexcept { return std::get<Pool>(bank_); }

private:
    using MonoSlot = std::unique_ptr<Mono>;

    explicit VoiceHolder(MonoSlot mono) noexcept : bank_(std::move(mono)) {}
    explicit VoiceHolder(Pool pool) noexcept : bank_(std::move(pool)) {}

    void identified_release(std::uint64_t id, std::uint8_t latch, std::uint8_t group) noexcept {
        visit([&](Mono& mono) { (void)mono.note_off(NoteIdentity::identified(id), latch, group); },
              [&](Pool& pool) { (void)pool.identified_note_off(id, latch, group); });
    }

    static void check_twin_modes(const VoiceHolder& live, const VoiceHolder& twin) noexcept {
        LUTMORA_INVARIANT(live.mode() == twin.mode(),
                          "internal error: entered unreachable code: cold frame twins retain "
                          "one bank topology");
    }

    template <class OnMono, class OnPool>
    decltype(auto) visit(OnMono&& on_mono, OnPool&& on_pool) noexcept {
        if (MonoSlot* mono = std::get_if<MonoSlot>(&bank_)) {
            return std::forward<OnMono>(on_mono)(**mono);
        }
        return std::forward<OnPool>(on_pool)(*std::get_if<Pool>(&bank_));
    }
    template <class OnMono, class OnPool>
    decltype(auto) visit(OnMono&& on_mono, OnPool&& on_pool) const noexcept {
        if (const MonoSlot* mono = std::get_if<MonoSlot>(&bank_)) {
            return std::forward<OnMono>(on_mono)(std::as_const(**mono));
        }
        return std::forward<OnPool>(on_pool)(*std::get_if<Pool>(&bank_));
    }
    template <class Body>
    void each_voice(Body&& body) noexcept {
        visit([&](Mono& mono) { body(mono.voice()); },
              [&](Pool& pool) {
                  for (V& voice : pool.voices()) {
                      body(voice);
                  }
              });
    }

    std::variant<MonoSlot, Pool> bank_;
};

} // namespace synth_core
