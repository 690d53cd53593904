// A monophonic modular instrument: one voice and the notes that are down.
//
// Every note event changes the held-note list (held_notes.hpp) and then the
// voice picks again which held note should sound, by its priority:
//   1. S = the list's choice; with none, a voice that sounds with its gate
//      open and is not stopping is released, and it keeps its sounding
//      identity (queries still answer for the releasing note);
//   2. S already sounds and the event did not start S itself: nothing
//      changes, the note plays on undisturbed;
//   3. otherwise the voice moves to S with one key event. Its flags come
//      from the legato candidate, taken before the event changed the list:
//      the voice sounds, gated and not stopping, and its sounding note is
//      still in the list. A candidate overlaps the previous note; with
//      legato on it is a legato retarget (the envelope runs on), which with
//      the keep-initial velocity mode also keeps the first velocity. S's
//      expression then becomes the voice's expression at once.
// A key pressed again therefore moves to the end of the list and sounds
// again when the priority picks it.
//
// The voice is a template parameter so that the note logic can be driven
// and watched without a compiled patch; the modular voice is the one the
// instrument uses. The records it reads and builds (key event, identified
// event, the flag bits) come with a second parameter, the voice's record
// vocabulary: the modular side, which sits above this folder, provides it
// (`modular::MonoVoiceRecords`, synth/modular/runtime/voice/mono_records.hpp). Nothing
// allocates after construction.
#pragma once

#include <synth_core/synth/common/transport_clock.hpp>
#include <synth_core/synth/voice/config/voice_config.hpp>
#include <synth_core/synth/voice/mono/state/held/held_notes.hpp>
#include <synth_core/synth/voice/mono/state/held/scaled_transport.hpp>
#include <synth_core/synth/voice/pool/notes.hpp>
#include <synth_core/synth/voice/pool/voice_pool.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace synth_core {

// The records of a mono voice: the key event it builds for each move
// (optional per-note controls, cents, velocity, key), the identified event
// of a start, and the three bits of a key event's flag word.
template <class R>
concept MonoRecords = requires(typename R::KeyEvent& event,
                               const typename R::IdentifiedEvent& identified) {
    event.expression = std::optional<NoteLanes>{};
    event.cents = 0.0f;
    event.velocity = 0.0f;
    event.key = std::uint8_t{0};
    { identified.id } -> std::convertible_to<std::uint64_t>;
    { identified.key } -> std::convertible_to<std::uint8_t>;
    { identified.cents } -> std::convertible_to<float>;
    { identified.velocity } -> std::convertible_to<float>;
    { identified.expression } -> std::convertible_to<NoteLanes>;
    { R::legato_retarget } -> std::convertible_to<std::uint32_t>;
    { R::overlapping } -> std::convertible_to<std::uint32_t>;
    { R::keep_velocity } -> std::convertible_to<std::uint32_t>;
};

// What the mono logic asks of its voice: the note starts (plain,
// identified, and a key event with its flag word), per-note expression at
// once or as targets (`immediate` sets current and target values), release
// and fast stop, the voice's sounding, gate and stopping state, rendering
// that adds into both planes, the node-state copy of checkpoints and frame
// twins (false when the two voices' layouts differ), the transport block
// (copied whole, and written field by field from a `ScaledTransport`), a
// glide law for its glide slews and its graph samples per source frame
// (1, 2 or 4).
template <class V, class R>
concept MonoVoiceTarget = MonoRecords<R> &&
    requires(V& voice, const V& seen, std::uint8_t key, float value,
             const typename R::IdentifiedEvent& identified, const typename R::KeyEvent& event,
             std::uint32_t flags, const NoteLanes& lanes, bool immediate, std::span<float> plane,
             const GlideLaw& law, std::uint64_t word, double number) {
    voice.note_on(key, value, value);
    voice.identified_event(identified);
    voice.apply_key_event(event, flags);
    voice.set_expression(lanes);
    voice.set_expression_targets(lanes, immediate);
    voice.release();
    voice.fast_stop();
    { seen.sounding() } -> std::same_as<bool>;
    { seen.gated() } -> std::same_as<bool>;
    { seen.stopping() } -> std::same_as<bool>;
    voice.render(plane, plane);
    { voice.copy_state_from(seen) } -> std::same_as<bool>;
    voice.transport = seen.transport;
    voice.transport.counter_low = word;
    voice.transport.counter_high = word;
    voice.transport.beats_base = number;
    voice.transport.tempo = number;
    voice.transport.graph_rate = number;
    voice.transport.running = immediate;
    voice.set_glide(law);
    { seen.rate_factor() } -> std::convertible_to<std::uint32_t>;
};

template <class V, class R>
requires MonoVoiceTarget<V, R>
class MonoVoice {
public:
    using KeyEvent = typename R::KeyEvent;
    using IdentifiedEvent = typename R::IdentifiedEvent;

    // The settings with an invalid glide law become the default mono mode
    // (glide off, legato, keep the first velocity, glide overlapping notes
    // only, last-note priority); the glide law goes to the voice. Nothing
    // held, nothing sounding, pedal up.
    MonoVoice(V voice, const MonoVoiceConfig& config) noexcept
        : voice_(std::move(voice)), config_(config.glide.is_valid() ? config : MonoVoiceConfig{}) {
        voice_.set_glide(config_.glide);
    }

    // New settings: refused (false, nothing changes) for an invalid glide
    // law. Otherwise the glide law goes to the voice and the voice picks
    // again (a new priority may move it to another held note).
    bool set_config(const MonoVoiceConfig& config) noexcept {
        if (!config.glide.is_valid()) {
            return false;
        }
        const bool candidate = legato_candidate();
        config_ = config;
        voice_.set_glide(config_.glide);
        update_sounding_note(std::nullopt, candidate);
        return true;
    }

    // A key note: the key clamped to 127; a velocity byte of 0 releases it.
    void note_on(std::uint8_t key, float cents, float velocity) noexcept {
        const std::uint8_t clamped = clamp_key(key);
        if (velocity_byte(velocity) == 0) {
            (void)note_off(NoteIdentity::key_note(clamped), 0, 0);
            return;
        }
        const bool candidate = legato_candidate();
        const NoteIdentity identity = NoteIdentity::key_note(clamped);
        const HeldNoteStart note{HeldNoteState::Plain, {}, cents, velocity, clamped};
        if (held_.push(identity, note, NoteLanes{})) {
            update_sounding_note(identity, candidate);
        }
    }

    // An identified start (kinds 0 and 3): `event.expression` holds the
    // note's decoded per-note controls, `expression` the start's initial
    // expression (zeros for kind 0). A velocity byte of 0 releases the id.
    // Refused (false) for an id already in the list or sounding, and when
    // the list takes no more identified notes.
    bool identified_note_on(const IdentifiedEvent& event, const NoteLanes& expression) noexcept {
        const NoteIdentity identity = NoteIdentity::identified(event.id);
        if (velocity_byte(event.velocity) == 0) {
            return note_off(identity, 0, 0);
        }
        if (held_.find(identity) || sounds_as(identity)) {
            return false;
        }
        const bool candidate = legato_candidate();
        const HeldNoteStart note{HeldNoteState::WithControls, event.expression, event.cents,
                                 event.velocity, clamp_key(event.key)};
        if (!held_.push(identity, note, expression)) {
            return false;
        }
        update_sounding_note(identity, candidate);
        return true;
    }

    // A note let go, with a latch flag and group (a key note-off passes 0).
    // True when the note was in the list, or it is the one still sounding.
    bool note_off(const NoteIdentity& identity, std::uint8_t latch, std::uint8_t group) noexcept {
        const bool candidate = legato_candidate();
        if (held_.release(identity, pedal_down_, latch, group)) {
            update_sounding_note(std::nullopt, candidate);
            return true;
        }
        return sounds_as(identity);
    }

    // Per-note controls (kind 2), applied to the voice at once when the id
    // sounds; per-note expression (kind 4), given to it as targets. False
    // for an id neither in the list nor sounding.
    bool set_controls(std::uint64_t id, const NoteLanes& values) noexcept {
        const NoteIdentity identity = NoteIdentity::identified(id);
        if (!held_.set_controls(identity, values) && !sounds_as(identity)) {
            return false;
        }
        if (sounding_ == identity) {
            voice_.set_expression(values);
        }
        return true;
    }
    bool set_expression(std::uint64_t id, const NoteLanes& values) noexcept {
        const NoteIdentity identity = NoteIdentity::identified(id);
        if (!held_.set_expression(identity, values) && !sounds_as(identity)) {
            return false;
        }
        if (sounding_ == identity) {
            voice_.set_expression_targets(values, false);
        }
        return true;
    }

    // Kind 6: every note latched in `group` loses its latch.
    void release_latch_group(std::uint8_t group) noexcept {
        const bool candidate = legato_candidate();
        held_.release_latch_group(group, pedal_down_);
        update_sounding_note(std::nullopt, candidate);
    }

    // The pedal. Pressing only records it; releasing drops every note that
    // is neither held nor latched. The same value twice does nothing.
    void set_sustain(bool down) noexcept {
        if (down == pedal_down_) {
            return;
        }
        pedal_down_ = down;
        if (down) {
            return;
        }
        const bool candidate = legato_candidate();
        held_.drop_unheld();
        update_sounding_note(std::nullopt, candidate);
    }

    // The list emptied and the pedal up; a gated voice that is not stopping
    // is released (release_all) or every sounding voice starts its fast
    // stop (silence_all). The sounding identity stays.
    void release_all() noexcept {
        clear_notes();
        if (open()) {
            voice_.release();
        }
    }
    void silence_all() noexcept {
        clear_notes();
        if (voice_.sounding()) {
            voice_.fast_stop();
        }
    }
    // The list emptied, the pedal up and nothing sounding; the voice itself
    // is reset by its owner.
    void reset() noexcept {
        clear_notes();
        sounding_.reset();
    }

    // The voice adds min(left, right) frames to both planes while it sounds.
    void render(std::span<float> left, std::span<float> right) noexcept {
        if (!voice_.sounding()) {
            return;
        }
        const std::size_t frames = std::min(left.size(), right.size());
        voice_.render(left.first(frames), right.first(frames));
    }

    // The key note (clamped to 127) is the sounding one and the voice
    // sounds, in its release too.
    [[nodiscard]] bool is_key_active(std::uint8_t key) const noexcept {
        return sounds_as(NoteIdentity::key_note(clamp_key(key)));
    }
    [[nodiscard]] bool identified_note_present(std::uint64_t id) const noexcept {
        const NoteIdentity identity = NoteIdentity::identified(id);
        return held_.find(identity).has_value() || sounds_as(identity);
    }

    // The sounding note of a sounding voice for the newest selector, index
    // 0, or its id; released when the gate is closed or it is stopping.
    [[nodiscard]] std::optional<VoiceSummary<V>>
    probe(const VoiceSelector& selector) const noexcept {
        if (!voice_.sounding() || !sounding_) {
            return std::nullopt;
        }
        const bool identified = sounding_->kind == NoteIdentity::Kind::Identified;
        switch (selector.kind) {
        case VoiceSelector::Kind::Newest:
            break;
        case VoiceSelector::Kind::AtIndex:
            if (selector.value != 0) {
                return std::nullopt;
            }
            break;
        case VoiceSelector::Kind::Identified:
            if (!identified || sounding_->id != selector.value) {
                return std::nullopt;
            }
            break;
        }
        return VoiceSummary<V>{identified ? std::optional<std::uint64_t>(sounding_->id)
                                          : std::nullopt,
                               !voice_.gated() || voice_.stopping(), 0, sounding_key_, &voice_};
    }

    // The engine's clock at the voice's graph rate.
    void set_transport(const TransportClock& clock) noexcept {
        write_voice_transport(voice_, clock);
    }

    // The mapping install's two steps over the per-voice records the host
    // prepared (`Record` is the host's record type): the preflight asks
    // `accepts(voice, first record)` and changes nothing (an empty list is
    // refused); the install hands the preflighted record to
    // `install(voice, record)`. Installing without a record is a program
    // fault.
    template <class Record, class Accepts>
    [[nodiscard]] bool preflight_mapping(std::span<Record> records,
                                         Accepts&& accepts) const noexcept {
        if (records.empty()) {
            return false;
        }
        return std::forward<Accepts>(accepts)(std::as_const(voice_), records.front());
    }
    template <class Record, class Install>
    void apply_mapping(std::span<Record> records, Install&& install) noexcept {
        LUTMORA_INVARIANT(!records.empty(), "preflighted mapping voice");
        std::forward<Install>(install)(voice_, records.front());
    }

    // The checkpoint twin: the voice's node state, then the whole list, the
    // sounding note and key, the settings and the pedal. A voice that
    // refuses the node state is a program fault (callers check the twins'
    // compatibility first).
    static void checkpoint_copy(MonoVoice& destination, const MonoVoice& source) noexcept {
        const bool copied = destination.voice_.copy_state_from(source.voice_);
        LUTMORA_INVARIANT(copied, "all voices admitted before copying any state");
        destination.held_ = source.held_;
        destination.sounding_ = source.sounding_;
        destination.sounding_key_ = source.sounding_key_;
        destination.config_ = source.config_;
        destination.pedal_down_ = source.pedal_down_;
    }

    // Before a pending frame: a sounding voice's node state goes to the
    // twin; a silent one costs at most its transport block, copied when the
    // host hands its transport to the voices for this frame. Returns the
    // sounding flag the restore reads. The note list is not part of it.
    [[nodiscard]] static bool save_frame_twin(const MonoVoice& live, MonoVoice& twin,
                                              bool with_transport) noexcept {
        const bool sounding = live.voice_.sounding();
        if (sounding) {
            const bool copied = twin.voice_.copy_state_from(live.voice_);
            LUTMORA_INVARIANT(copied, "private frame twins retain exact resources");
        } else if (with_transport) {
            twin.voice_.transport = live.voice_.transport;
        }
        return sounding;
    }
    // An abandoned frame: the saved node state comes back when the voice
    // sounded at the save, else (with the transport flag) the transport
    // block alone.
    static void restore_frame_twin(MonoVoice& live, const MonoVoice& twin, bool sounding,
                                   bool with_transport) noexcept {
        if (sounding) {
            const bool copied = live.voice_.copy_state_from(twin.voice_);
            LUTMORA_INVARIANT(copied, "private frame twins retain exact resources");
        } else if (with_transport) {
            live.voice_.transport = twin.voice_.transport;
        }
    }

    [[nodiscard]] V& voice() noexcept { return voice_; }
    [[nodiscard]] const V& voice() const noexcept { return voice_; }
    [[nodiscard]] const MonoVoiceConfig& config() const noexcept { return config_; }
    [[nodiscard]] const HeldNotes& held_notes() const noexcept { return held_; }
    [[nodiscard]] std::optional<NoteIdentity> sounding_identity() const noexcept {
        return sounding_;
    }
    [[nodiscard]] std::uint8_t sounding_key() const noexcept { return sounding_key_; }
    [[nodiscard]] bool pedal_down() const noexcept { return pedal_down_; }

private:
    // The voice sounds with its gate open and is not being stopped.
    [[nodiscard]] bool open() const noexcept {
        return voice_.sounding() && voice_.gated() && !voice_.stopping();
    }
    [[nodiscard]] bool sounds_as(const NoteIdentity& identity) const noexcept {
        return sounding_ == identity && voice_.sounding();
    }
    // Taken before an event changes the list: whether a move to another
    // note would overlap the sounding one.
    [[nodiscard]] bool legato_candidate() const noexcept {
        return open() && sounding_ && held_.find(*sounding_).has_value();
    }
    void clear_notes() noexcept {
        held_.clear();
        pedal_down_ = false;
    }

    void update_sounding_note(std::optional<NoteIdentity> trigger, bool candidate) noexcept {
        const std::optional<HeldNote> selected = held_.select(config_.priority);
        if (!selected) {
            if (open()) {
                voice_.release();
            }
            return;
        }
        if (sounding_ == selected->identity && (!trigger || !(*trigger == selected->identity))) {
            return;
        }
        const bool legato = candidate && config_.legato;
        std::uint32_t flags = 0;
        if (legato) {
            flags |= R::legato_retarget;
            if (config_.velocity == VelocityMode::KeepInitial) {
                flags |= R::keep_velocity;
            }
        }
        if (candidate) {
            flags |= R::overlapping;
        }
        KeyEvent event{};
        if (selected->state == HeldNoteState::WithControls) {
            event.expression = selected->controls;
        }
        event.cents = selected->cents;
        event.velocity = selected->velocity;
        event.key = selected->key;
        voice_.apply_key_event(event, flags);
        voice_.set_expression_targets(selected->expression, true);
        sounding_ = selected->identity;
        sounding_key_ = selected->key;
    }

    V voice_;
    MonoVoiceConfig config_;
    std::optional<NoteIdentity> sounding_{};
    std::uint8_t sounding_key_ = 0;
    HeldNotes held_{};
    bool pedal_down_ = false;
};

} // namespace synth_core
