// The table of the twenty instrument-level setting descriptors.
#include <synth_core/synth/modular/host/settings/setting_descriptors.hpp>

#include <synth_core/synth/modular/tuning/tuning_controls.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>

namespace synth_core::modular {
namespace {

// In each choice list the number is the value the setting stores. The lists must run in ascending
// order, because choice_row takes its minimum from the first entry and its maximum from the last.
constexpr std::array<ParameterChoice, 2> play_mode_choices{{{"Polyphonic", 0}, {"Monophonic", 1}}};
constexpr std::array<ParameterChoice, 3> priority_choices{
    {{"Last played", 0}, {"Highest key", 1}, {"Lowest key", 2}}};
constexpr std::array<ParameterChoice, 2> off_on_choices{{{"Off", 0}, {"On", 1}}};
constexpr std::array<ParameterChoice, 2> legato_velocity_choices{
    {{"Keep first note", 0}, {"Follow each note", 1}}};
constexpr std::array<ParameterChoice, 2> application_choices{
    {{"Every note", 0}, {"Overlapping notes only", 1}}};
constexpr std::array<ParameterChoice, 3> glide_law_choices{
    {{"Off", 0}, {"Linear rate", 1}, {"Exponential time constant", 2}}};

constexpr ParameterScale linear = ParameterScale::Linear;
constexpr ParameterScale logarithmic = ParameterScale::Logarithmic;
constexpr ParameterScale choice = ParameterScale::Choice;

// Builds a plain numeric row. Choices stay empty and both flags stay off; choice_row fills in what
// a choice setting needs on top, and the reference frequency row does not go through here.
[[nodiscard]] constexpr SettingDescriptor row(std::string_view label, std::string_view unit,
                                              double minimum, double maximum, double default_value,
                                              SettingId id, ParameterScale scale) {
    return SettingDescriptor{.label = label,
                             .unit = unit,
                             .choices = {},
                             .minimum = minimum,
                             .maximum = maximum,
                             .default_value = default_value,
                             .id = static_cast<std::uint8_t>(id),
                             .scale = scale,
                             .full_precision = false,
                             .selects_topology = false};
}

[[nodiscard]] constexpr SettingDescriptor choice_row(std::string_view label,
                                                     std::span<const ParameterChoice> choices,
                                                     double default_value, SettingId id) {
    // The range follows from the list, so it cannot drift from the choices: the glide law list
    // runs from Off at 0 to the exponential law at 2, which gives a range of 0 to 2.
    SettingDescriptor descriptor =
        row(label, "", choices.front().value, choices.back().value, default_value, id, choice);
    descriptor.choices = choices;
    // Play mode is the one choice row marked as selecting the topology; the other choice rows
    // leave the flag off.
    descriptor.selects_topology = id == SettingId::PlayMode;
    return descriptor;
}

// A row's position is its setting id, from Attack at 0 to the reference frequency at 19, and
// setting_descriptor indexes the table on that basis. A new row must go in at its id, not just at
// the end of its group. The logarithmic rows written out here all start above zero, since a
// logarithmic scale cannot reach zero; the linear glide rates start at 0 and so use the linear
// scale.
constexpr std::array<SettingDescriptor, setting_count> descriptors{{
    row("Attack", "ms", 0.5, 20000.0, 5.0, SettingId::Attack, logarithmic),
    row("Decay", "ms", 1.0, 20000.0, 150.0, SettingId::Decay, logarithmic),
    // The default is the binary32 0.7 a voice envelope holds.
    row("Sustain", "linear", 0.0, 1.0, static_cast<double>(0.7f), SettingId::Sustain, linear),
    row("Release", "ms", 2.0, 30000.0, 250.0, SettingId::Release, logarithmic),
    row("Voice gain", "linear", 0.0, 4.0, 0.5, SettingId::VoiceGain, linear),
    row("Velocity amount", "linear", 0.0, 1.0, 1.0, SettingId::VelocityAmount, linear),
    choice_row("Play mode", play_mode_choices, 0.0, SettingId::PlayMode),
    choice_row("Note priority", priority_choices, 0.0, SettingId::NotePriority),
    choice_row("Legato", off_on_choices, 1.0, SettingId::Legato),
    choice_row("Legato velocity", legato_velocity_choices, 0.0, SettingId::LegatoVelocity),
    choice_row("Glide application", application_choices, 1.0, SettingId::GlideApplication),
    choice_row("Glide law", glide_law_choices, 0.0, SettingId::GlideLaw),
    row("Linear glide rise", "st/s", 0.0, 1e9, 24.0, SettingId::LinearGlideRise, linear),
    row("Linear glide fall", "st/s", 0.0, 1e9, 36.0, SettingId::LinearGlideFall, linear),
    row("Exponential glide rise", "ms", 0.01, 60000.0, 80.0, SettingId::ExponentialGlideRise,
        logarithmic),
    row("Exponential glide fall", "ms", 0.01, 60000.0, 120.0, SettingId::ExponentialGlideFall,
        logarithmic),
    row("Master transpose", "st", -TuningControls::transpose_limit, TuningControls::transpose_limit,
        0.0, SettingId::MasterTranspose, linear),
    row("Master fine tune", "cent", -TuningControls::fine_limit, TuningControls::fine_limit, 0.0,
        SettingId::MasterFineTune, linear),
    choice_row("Override reference", off_on_choices, 0.0, SettingId::OverrideReference),
    reference_frequency_descriptor,
}};
// Stops the build if a row is out of id order, which would otherwise make lookups return another
// setting's range and default.
static_assert(base_core::rows_in_order(descriptors, &SettingDescriptor::id));
// Pins two rows whose flags matter by position: index 19 must carry full precision and index 6,
// play mode, must select the topology. Moving either row means changing these numbers too.
static_assert(descriptors[19].full_precision && descriptors[6].selects_topology);

} // namespace

// The span has a fixed extent and points at a constant table with static storage, so callers may
// keep it for as long as the program runs.
std::span<const SettingDescriptor, setting_count> setting_descriptors() noexcept {
    return descriptors;
}

const SettingDescriptor& setting_descriptor(SettingId id) noexcept {
    const auto index = static_cast<std::size_t>(id);
    // An enumeration can hold a number that has no enumerator, for example after a cast from a raw
    // byte, so the index is checked before it reaches the table. Bytes from outside should go
    // through setting_id first.
    LUTMORA_INVARIANT(index < descriptors.size(), "a setting id lies within 0 ..= 19");
    return descriptors[index];
}

// Turns a raw byte into an id only if the table has a row for it: 19 converts, 20 gives an empty
// result. An id obtained this way meets the precondition of setting_descriptor.
std::optional<SettingId> setting_id(std::uint8_t byte) noexcept {
    if (byte >= setting_count) {
        return std::nullopt;
    }
    return static_cast<SettingId>(byte);
}

} // namespace synth_core::modular
