// One reserved place for an old tail in a track of a synthesis engine.
#pragma once

#include <synth_core/synth/engine/replacement/old_tail.hpp>
#include <synth_core/synth/engine/replacement/replacement_mailbox.hpp>
#include <synth_core/synth/engine/replacement/replacement_request.hpp>

#include <memory>
#include <optional>

namespace synth_core {

// One reserved place for an old tail. A committed replacement puts the
// lease of its member here; when the tail ends the render thread drops the
// lease, which hands the member back through the mailbox, so nothing is
// freed while rendering. A tail placed directly by the engine's owner
// (between blocks, not through a request) stays retired in the slot until
// the owner collects it.
class OldTailSlot {
public:
    [[nodiscard]] bool occupied() const noexcept { return occupied_; }
    [[nodiscard]] OldTail* tail() noexcept;
    [[nodiscard]] const OldTail* tail() const noexcept;

    // Places a member's lease (its tail holds the replaced instrument) in
    // an empty slot. Placing into an occupied slot is a program fault.
    void hold(ReplacementLeasePart part) noexcept;

    // Places `tail` (not null) in an empty slot; returns the retired tail
    // the slot held, if any, for the caller to free. Placing into an
    // occupied slot is a program fault.
    [[nodiscard]] std::unique_ptr<OldTail> occupy(std::unique_ptr<OldTail> tail) noexcept;

    // Marks the slot empty: a lease is dropped (its request goes back), an
    // owned tail is kept as retired.
    void vacate() noexcept;

    // The retired tail, handed over for freeing; none while occupied.
    [[nodiscard]] std::unique_ptr<OldTail> take_retired() noexcept;

private:
    std::optional<ReplacementLeasePart> lease_;
    std::unique_ptr<OldTail> owned_;
    bool occupied_ = false;
};

} // namespace synth_core
