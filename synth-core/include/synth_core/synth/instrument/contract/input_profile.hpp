// What input a modular instrument's patch accepts.
#pragma once

namespace synth_core {

// Filled in by the modular host; every other instrument has none.
struct InputProfile {
    friend bool operator==(const InputProfile&, const InputProfile&) = default;
};

} // namespace synth_core
