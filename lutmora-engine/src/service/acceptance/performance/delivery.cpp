/*
 * Computes the MIDI events an applied trace should become and checks, on a small fixture, the
 * order in which the MIDI writer puts events at one tick. The expected list gets one event per
 * trace entry and is then sorted with a rank for note off, controller and note on. The fixture
 * check works from the other end: it exports bytes, writes them to disk, decodes that file and
 * compares the statuses found at the shared tick. The functions keep no state between calls and
 * return the first failure as a value.
 */
#include "service/acceptance/performance/delivery.hpp"

#include "service/acceptance/performance/midi.hpp"

#include <base_core/file/posix.hpp>
#include <midi_core/files/write/smf_export.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <tuple>
#include <variant>
#include <vector>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Object;
using json_value::Value;

constexpr std::string_view controller_order_origin =
    "Actual midi-core writer boundary fixture, independently parsed; shared product exports "
    "above separately exercise authored Choke";

// Within one tick a note off first, then a controller, then a note on.
int same_tick_rank(std::uint8_t status) noexcept {
    return status == midi_note_off ? 0 : status == midi_control_change ? 1 : 2;
}

} // namespace

std::uint8_t expected_attack_value(float velocity) noexcept {
    const float scaled = std::round(velocity * 127.0f);
    // The negated test also catches NaN, which fails every ordered comparison and must not reach
    // the integer cast. The floor is 1 because a MIDI note on with velocity 0 counts as a note
    // off.
    if (!(scaled >= 1.0f)) {
        return 1;
    }
    // Velocity 0.5 gives 63.5 and rounds to 64; 1.2 gives 152.4, rounds to 152 and is capped at
    // 127, the highest MIDI data value.
    return static_cast<std::uint8_t>(std::min(scaled, 127.0f));
}

Outcome<std::vector<MidiEvidenceEvent>>
expected_midi_events(std::span<const AppliedTraceEntry> trace, std::uint32_t sample_rate,
                     std::uint32_t tempo_us_per_quarter, std::uint16_t ppq) {
    std::vector<MidiEvidenceEvent> expected;
    expected.reserve(trace.size());
    for (const AppliedTraceEntry& entry : trace) {
        // The string is widened before 1 is added, so the track number cannot wrap. Status, key
        // and value stay 0 until the branch for the action fills them in.
        MidiEvidenceEvent event{std::uint64_t{entry.string} + 1,
                                frame_to_tick(entry.frame, sample_rate, tempo_us_per_quarter, ppq),
                                entry.string,
                                0,
                                0,
                                0};
        if (const auto* attack = std::get_if<Attack>(&entry.action)) {
            // An exact comparison: the smallest detune ends the whole conversion, and no partial
            // list is returned.
            if (attack->detune_cents != 0.0f) {
                return fail(detune_discarded_text);
            }
            event.status = midi_note_on;
            event.key = attack->pitch;
            event.value = expected_attack_value(attack->velocity);
        } else if (const auto* release = std::get_if<Release>(&entry.action)) {
            event.status = midi_note_off;
            event.key = release->pitch;
        } else if (std::holds_alternative<Choke>(entry.action)) {
            // For a controller event the key field holds the controller number, and the value
            // stays 0.
            event.status = midi_control_change;
            event.key = midi_all_sound_off;
        } else {
            return fail(unexpected_in_midi_text);
        }
        expected.push_back(event);
    }
    // Channel comes first because each string has its own track, so sorting by it groups events as
    // the tracks do. A choke and a new attack at tick 10 on one channel come out as controller,
    // then note on, whatever their order in the trace; full ties keep trace order.
    std::ranges::stable_sort(expected, {}, [](const MidiEvidenceEvent& event) {
        return std::tuple(event.channel, event.tick, same_tick_rank(event.status));
    });
    return expected;
}

std::vector<std::uint8_t> statuses_at_tick(std::span<const MidiEvidenceEvent> events,
                                           std::uint64_t tick,
                                           std::optional<std::uint8_t> channel) {
    std::vector<std::uint8_t> statuses;
    for (const MidiEvidenceEvent& event : events) {
        if (event.tick == tick && (!channel || event.channel == *channel)) {
            statuses.push_back(event.status);
        }
    }
    return statuses;
}

std::array<std::uint32_t, 8> tone_bits(const SoundSettings& sound) noexcept {
    const std::array values{sound.brightness,   sound.damping,       sound.decay_s,
                            sound.body,         sound.pick_position, sound.release_ms,
                            sound.stereo_width, sound.level_db};
    std::array<std::uint32_t, 8> bits{};
    std::ranges::transform(values, bits.begin(),
                           [](float value) { return std::bit_cast<std::uint32_t>(value); });
    return bits;
}

Outcome<Value> check_midi_controller_order(const std::string& output_dir) {
    namespace files = midi_core::files;
    const files::SmfExportHeader header{24, 500'000, 480};
    // Both notes use key 64 and meet at tick 10, so a writer that put the note on first would have
    // the note off end the new note.
    const std::array tracks{files::SmfTrack{
        "Explicit MIDI writer controller boundary",
        {{0, controller_order_tick, 64, 90}, {controller_order_tick, 20, 64, 80}},
        24,
        2,
    }};
    const std::array controls{files::SmfControl{0, controller_order_tick, midi_all_sound_off, 0}};
    const auto bytes = files::export_smf(header, tracks, controls, {}, {});
    if (!bytes) {
        return std::unexpected(bytes.error().message());
    }
    const std::string path =
        base_core::posix::join_path(output_dir, std::string(controller_order_file));
    if (auto written =
            write_in_place(path, {reinterpret_cast<const char*>(bytes->data()), bytes->size()});
        !written) {
        return std::unexpected(std::move(written.error()));
    }
    auto parsed = decode_midi_evidence(path);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    // No channel filter is given, so a stray event on another channel at this tick also breaks the
    // exact comparison below.
    const std::vector<std::uint8_t> order =
        statuses_at_tick(parsed->events, controller_order_tick, std::nullopt);
    const std::vector<std::uint8_t> kept{midi_note_off, midi_control_change, midi_note_on};
    if (auto ordered = ensure(order == kept && parsed->no_stuck_keys, controller_order_text);
        !ordered) {
        return std::unexpected(std::move(ordered.error()));
    }
    return Value::object(Object::from_members({
        {"file", Value::string(std::string(controller_order_file))},
        {"origin", Value::string(std::string(controller_order_origin))},
        {"parsed", parsed->to_value()},
        {"sameTick", Value::unsigned_integer(controller_order_tick)},
        {"sameTickStatusOrder", unsigned_array(order)},
    }));
}

} // namespace lutmora_engine::acceptance
