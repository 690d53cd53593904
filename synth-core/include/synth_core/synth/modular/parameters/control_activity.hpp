// Which of a node's smoothed controls may still move: a two-level bit set.
// Controls 0 to 63 sit in the first mask; further word k (k = 1, 2, …)
// covers controls 64k to 64k + 63 (kept in `further[k − 1]`); bit w of the
// summary is set while further word w + 1 has a bit set. A node starts with
// every control marked, so that every control publishes its value before the
// first evaluation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace synth_core::modular {

struct ControlActivity {
    std::uint64_t first = 0;
    std::vector<std::uint64_t> further{};
    std::uint64_t summary = 0;

    // `controls` controls all marked, over `further_words` further words (the
    // planned row's count): the first mask's low min(n, 64) bits; word k's
    // low min(n − 64k, 64) bits, 0 when that is not positive; the summary's
    // low min(further_words, 64) bits.
    [[nodiscard]] static ControlActivity all_marked(std::size_t controls,
                                                    std::size_t further_words);

    // Marks all `controls` controls again over the words the set already
    // has, as all_marked lays them out; allocates nothing (a note start's
    // snap on the render thread).
    void mark_all(std::size_t controls) noexcept;
    // Marks control `control`: bit c of the first mask below 64, else bit
    // c mod 64 of further word c / 64 − 1 and bit c / 64 − 1 of the
    // summary; a word the set does not have is a program fault.
    void mark(std::size_t control) noexcept;

    friend bool operator==(const ControlActivity&, const ControlActivity&) = default;
};

} // namespace synth_core::modular
