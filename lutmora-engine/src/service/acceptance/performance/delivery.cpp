#include "service/acceptance/performance/delivery.hpp"

#include "service/acceptance/performance/evidence_file.hpp"
#include "service/acceptance/performance/midi.hpp"

#include <lutmora_engine/infra/file/system_error.hpp>

#include <base_core/file/posix.hpp>
#include <midi_core/files/write/smf_export.hpp>

#include <fcntl.h>

#include <array>
#include <vector>

namespace lutmora_engine::acceptance {
namespace {

using json_value::Object;
using json_value::Value;

constexpr std::string_view controller_order_origin =
    "Actual midi-core writer boundary fixture, independently parsed; shared product exports "
    "above separately exercise authored Choke";

Outcome<void> write_file(const std::string& path, std::string_view bytes) {
    const auto opened = base_core::posix::open_at(AT_FDCWD, path.c_str(),
                                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (!opened) {
        return std::unexpected(system_error_text(opened.error()));
    }
    const Descriptor file(*opened);
    if (auto written = base_core::posix::write_all(file.get(), bytes); !written) {
        return std::unexpected(system_error_text(written.error()));
    }
    return {};
}

} // namespace

Outcome<Value> check_midi_controller_order(const std::string& output_dir) {
    namespace files = midi_core::files;
    const files::SmfExportHeader header{24, 500'000, 480};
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
            write_file(path, {reinterpret_cast<const char*>(bytes->data()), bytes->size()});
        !written) {
        return std::unexpected(std::move(written.error()));
    }
    auto parsed = decode_midi_evidence(path);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    std::vector<std::uint8_t> order;
    json_value::Array order_values;
    for (const MidiEvidenceEvent& event : parsed->events) {
        if (event.tick == controller_order_tick) {
            order.push_back(event.status);
            order_values.push_back(Value::unsigned_integer(event.status));
        }
    }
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
        {"sameTickStatusOrder", Value::array(std::move(order_values))},
    }));
}

} // namespace lutmora_engine::acceptance
