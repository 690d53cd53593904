// Rebasing a settings edit prepared against one record onto the record in
// force now.
#include <synth_core/synth/modular/host/settings/instrument_settings.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace synth_core::modular {
namespace {

using Id = SettingId;

// Two NaNs count as equal here, unlike with plain comparison, so a value that reads NaN in both
// records is not taken for a change. A NaN against a number does differ.
[[nodiscard]] bool differs(double a, double b) noexcept {
    return !(a == b) && !(std::isnan(a) && std::isnan(b));
}

// One empty side and one filled side differ, and two empty sides are equal. Both values are read
// only once the presence flags are known to match and a is filled, so neither dereference meets an
// empty optional.
[[nodiscard]] bool differs(const std::optional<double>& a,
                           const std::optional<double>& b) noexcept {
    return a.has_value() != b.has_value() || (a && differs(*a, *b));
}

// The remembered state a setting reads when it is not in force: a glide
// pair's half, the remembered reference.
[[nodiscard]] std::optional<double> remembered_value(const InstrumentSettings& settings,
                                                     Id id) noexcept {
    const RememberedSettings& memory = settings.remembered;
    switch (id) {
    case Id::LinearGlideRise:
        return memory.linear_pair.transform([](const LinearGlidePair& pair) {
            return static_cast<double>(pair.rise_semitones_per_second);
        });
    case Id::LinearGlideFall:
        return memory.linear_pair.transform([](const LinearGlidePair& pair) {
            return static_cast<double>(pair.fall_semitones_per_second);
        });
    case Id::ExponentialGlideRise:
        return memory.exponential_pair.transform(
            [](const ExponentialGlidePair& pair) { return static_cast<double>(pair.rise_ms); });
    case Id::ExponentialGlideFall:
        return memory.exponential_pair.transform(
            [](const ExponentialGlidePair& pair) { return static_cast<double>(pair.fall_ms); });
    case Id::ReferenceFrequency:
        return memory.stored_reference;
    // Settings without remembered state read as empty from both records, so this lookup adds
    // nothing to the decision in touched.
    default:
        return std::nullopt;
    }
}

// The field of the remembered mode a mono setting reads.
[[nodiscard]] std::optional<double> remembered_mode_field(const InstrumentSettings& settings,
                                                          Id id) noexcept {
    // Without a stored mode every field reads as empty. An edit that creates or drops the stored
    // mode therefore shows up as a change in fields such as priority and legato, even if the
    // values in force are the same.
    if (!settings.remembered.stored_mode) {
        return std::nullopt;
    }
    const GlideModeRecord& stored = *settings.remembered.stored_mode;
    switch (id) {
    case Id::NotePriority:
        return std::to_underlying(stored.priority);
    case Id::Legato:
        return stored.legato ? 1.0 : 0.0;
    case Id::LegatoVelocity:
        return std::to_underlying(stored.velocity);
    case Id::GlideApplication:
        return std::to_underlying(stored.glide_application);
    case Id::GlideLaw:
        return std::to_underlying(stored.kind);
    case Id::LinearGlideRise:
    case Id::LinearGlideFall:
        // Both laws share the stored rise and fall, so the kind decides which pair of ids may read
        // them. With a Linear record the exponential ids get nothing, which keeps a rate from
        // being compared as a time.
        if (stored.kind != GlideModeKind::Linear) {
            return std::nullopt;
        }
        return id == Id::LinearGlideRise ? stored.rise : stored.fall;
    case Id::ExponentialGlideRise:
    case Id::ExponentialGlideFall:
        if (stored.kind != GlideModeKind::Exponential) {
            return std::nullopt;
        }
        return id == Id::ExponentialGlideRise ? stored.rise : stored.fall;
    default:
        return std::nullopt;
    }
}

// The edit touched a setting when its value, or the remembered state it
// reads, differs between the record it was made against and its result.
[[nodiscard]] bool touched(const InstrumentSettings& from, const InstrumentSettings& to,
                           Id id) noexcept {
    // The value in force alone is not enough: an edit may change only what is remembered for
    // later, and that must also count as touching the setting.
    return differs(from.get(id), to.get(id)) ||
           differs(remembered_value(from, id), remembered_value(to, id)) ||
           differs(remembered_mode_field(from, id), remembered_mode_field(to, id));
}

// Takes a part whole from one side: the current one if the edit left it alone, otherwise the
// edited one. If the edit changed just the rise of a pair, the fall of that pair also comes from
// the edit at this stage.
template <typename Part>
[[nodiscard]] Part merged(const Part& from, const Part& current, const Part& to) {
    return from == to ? current : to;
}

// The structural settings go first: the others depend on them.
constexpr std::array<Id, 3> structural{Id::PlayMode, Id::GlideLaw, Id::OverrideReference};

// Both ends are included. The test works on the numeric values of the ids, so the groups used in
// rebase must stay contiguous in the enumeration.
[[nodiscard]] bool within(Id id, Id first, Id last) noexcept {
    return std::to_underlying(id) >= std::to_underlying(first) &&
           std::to_underlying(id) <= std::to_underlying(last);
}

} // namespace

// A three-way merge in which the edit wins any conflict. Say from has attack 5 and decay 150, the
// edit sets attack to 10, and current meanwhile has decay 200: the result keeps attack 10 and
// takes decay 200.
InstrumentSettings InstrumentSettings::rebase(const InstrumentSettings& from,
                                              const InstrumentSettings& current,
                                              const InstrumentSettings& to) noexcept {
    // Starting from the edited record means touched settings need no further work; only the
    // untouched ones are brought back to their current values.
    InstrumentSettings result = to;
    const RememberedSettings& a = from.remembered;
    const RememberedSettings& b = current.remembered;
    const RememberedSettings& c = to.remembered;
    result.remembered = RememberedSettings{
        .stored_mode = merged(a.stored_mode, b.stored_mode, c.stored_mode),
        .linear_pair = merged(a.linear_pair, b.linear_pair, c.linear_pair),
        .exponential_pair = merged(a.exponential_pair, b.exponential_pair, c.exponential_pair),
        .stored_reference = merged(a.stored_reference, b.stored_reference, c.stored_reference),
    };

    // These flags compare from with to and not the result, so the set calls made below cannot
    // alter them.
    const bool play_mode_touched = touched(from, to, Id::PlayMode);
    const bool glide_law_touched = touched(from, to, Id::GlideLaw);
    const bool override_touched = touched(from, to, Id::OverrideReference);
    const auto bring_back = [&](Id id) {
        // A touched structural setting protects the settings that depend on it. After a play mode
        // edit, everything from note priority to the exponential glide fall stays as the edit left
        // it, even where current has moved on.
        if (touched(from, to, id) ||
            (play_mode_touched && within(id, Id::NotePriority, Id::ExponentialGlideFall)) ||
            (glide_law_touched && within(id, Id::LinearGlideRise, Id::ExponentialGlideFall)) ||
            (override_touched && id == Id::ReferenceFrequency)) {
            return;
        }
        const double wanted = current.get(id);
        // Settings that already agree are not set again. What set returns is dropped, so the
        // caller is not told if a value could not be brought back.
        if (differs(result.get(id), wanted)) {
            (void)result.set(id, wanted);
        }
    };
    for (const Id id : structural) {
        bring_back(id);
    }
    // Walks the ids as plain numbers, which needs them to run from zero without gaps. The three
    // structural ids are passed over because the loop above has already handled them.
    for (std::uint8_t raw = 0; raw < setting_count; ++raw) {
        const auto id = static_cast<Id>(raw);
        if (id != Id::PlayMode && id != Id::GlideLaw && id != Id::OverrideReference) {
            bring_back(id);
        }
    }
    return result;
}

} // namespace synth_core::modular
