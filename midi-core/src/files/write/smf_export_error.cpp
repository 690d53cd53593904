// Sentences of the export model's refusals.
#include <midi_core/files/write/smf_export_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace midi_core::files {
namespace {

using Reason = SmfInvalidReason;

// One brace per value the kind carries.
constexpr std::array<base_core::MessageRow<SmfExportErrorKind>, 3> export_sentences{{
    {SmfExportErrorKind::Invalid, "invalid SMF export: {}"},
    {SmfExportErrorKind::SizeBounds, "SMF export exceeds its supported size bounds"},
    {SmfExportErrorKind::Encoding, "SMF encoding failed: {}"},
}};
// Both tables are checked during compilation, so a table whose rows fall out of order stops the
// build before it can pair a kind with another kind's sentence.
static_assert(base_core::rows_in_order(export_sentences));

constexpr std::array<base_core::MessageRow<Reason>, 9> reason_texts{{
    {Reason::TempoOrPpq, "tempo or PPQ outside SMF bounds"},
    {Reason::ChannelOrProgram, "channel or program outside MIDI bounds"},
    {Reason::Note, "invalid note pitch, velocity or tick interval"},
    {Reason::Control, "invalid control track, tick, controller or value"},
    {Reason::TempoPointTempo, "tempo outside 1..=0xffffff"},
    {Reason::TempoPastEnd, "a tempo change lies past the end of the file"},
    {Reason::TempoOrder, "a tempo map is not in tick order"},
    {Reason::TempoOpening, "a tempo map opens at the first tick"},
    {Reason::MeterPastEnd, "a meter change lies past the end of the file"},
}};
static_assert(base_core::rows_in_order(reason_texts));

} // namespace

// The view returned comes from the constant table above, so callers need not keep anything alive
// for it.
std::string_view reason_text(SmfInvalidReason reason) noexcept {
    return base_core::sentence_of(reason, reason_texts);
}

// Looks up the sentence by kind, then fills its brace from the cause the error carries. Invalid
// with TempoOrder gives "invalid SMF export: a tempo map is not in tick order"; Encoding nests the
// encoder error's own message. The kind and the stored cause must agree, since the kind alone
// decides which cause type is asked for.
std::string SmfExportError::message() const {
    // The sentence is picked at run time, so fmt cannot check it while compiling and needs the
    // runtime wrapper.
    const auto sentence = fmt::runtime(base_core::sentence_of(kind, export_sentences));
    switch (kind) {
    case SmfExportErrorKind::Invalid:
        return fmt::format(sentence, reason_text(base_core::cause_of<SmfInvalidReason>(*this)));
    case SmfExportErrorKind::SizeBounds:
        break;
    case SmfExportErrorKind::Encoding:
        return fmt::format(sentence, base_core::cause_of<SmfEncodeError>(*this).message());
    }
    // SizeBounds leaves the switch and ends here: its sentence has no brace, so it is copied
    // without formatting.
    return std::string(base_core::sentence_of(kind, export_sentences));
}

} // namespace midi_core::files
