// The activity set of a new node.
#include <synth_core/synth/modular/parameters/control_activity.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core::modular {
namespace {

// The low `bits` bits (at most 64) set.
[[nodiscard]] std::uint64_t low_bits(std::size_t bits) noexcept {
    // Shifting a 64-bit value by 64 is undefined, so a full word is handled apart; 3 bits give 7.
    return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

} // namespace

ControlActivity ControlActivity::all_marked(std::size_t controls, std::size_t further_words) {
    ControlActivity activity;
    // Sized before mark_all, which fills only the words that exist.
    activity.further.resize(further_words);
    activity.mark_all(controls);
    return activity;
}

void ControlActivity::mark_all(std::size_t controls) noexcept {
    first = low_bits(std::min<std::size_t>(controls, 64));
    for (std::size_t k = 1; k <= further.size(); ++k) {
        const std::size_t below = 64 * k;
        // With 130 controls and two further words, the first further word is full and the second
        // gets its low 2 bits.
        further[k - 1] =
            controls > below ? low_bits(std::min<std::size_t>(controls - below, 64)) : 0;
    }
    summary = low_bits(std::min<std::size_t>(further.size(), 64));
}

void ControlActivity::mark(std::size_t control) noexcept {
    constexpr std::size_t bits = 64;
    if (control < bits) {
        first |= std::uint64_t{1} << control;
        return;
    }
    // Control 70 falls in further word 0 at bit 6. The summary bit must be set with it to show
    // that the word has marks.
    const std::size_t word = control / bits - 1;
    LUTMORA_INVARIANT(word < further.size(), "a control's pending word exists");
    further[word] |= std::uint64_t{1} << (control % bits);
    summary |= std::uint64_t{1} << word;
}

} // namespace synth_core::modular
