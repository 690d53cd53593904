// What another thread hands a running engine to replace its tracks' note
// sequences: the sequences, an optional seek and what happens to playing.
#pragma once

#include <synth_core/synth/playback/note_sequence.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace synth_core {

// What installing sequences does to playing.
enum class SequencePlay : std::uint8_t {
    Stop = 0,
    Play = 1,
    Unchanged = 2,
};

// The argument of SynthEngine::install_sequences: sequences for tracks, an
// optional seek, and whether playing stops, starts or stays as it is. The
// update comes back holding the sequences it replaced.
struct SequenceUpdate {
    std::optional<std::uint64_t> seek;
    std::vector<std::pair<std::uint8_t, NoteSequence>> sequences;
    SequencePlay play = SequencePlay::Unchanged;
};

} // namespace synth_core
