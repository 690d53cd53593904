// The display and debug forms of an effect control refusal.
#include <synth_core/synth/common/effect_control_error.hpp>

#include <base_core/overloaded.hpp>

#include <fmt/format.h>

namespace synth_core {

// Turns an effect control refusal into text: message() gives a sentence for display, debug_form()
// the variant's name with its fields. Both visit the same variant, and a Resource refusal hands
// its carried error to the overload of the same function for that error's type. Neither uses a
// generic handler, so a new alternative fails to compile until both functions cover it.
std::string message(const EffectControlError& error) noexcept {
    using E = EffectControlError;
    // std::visit needs one return type from all handlers, which is why the literals are wrapped in
    // std::string.
    return std::visit(
        base_core::Overloaded{
            [](const E::Resource& e) { return message(e.error); },
            [](const E::WrongEngine&) {
                return std::string("effect controls belong to a different engine");
            },
            [](const E::StaleGeneration& e) {
                // With expected 3 and actual 5 the text reads "effect control source generation 3
                // is stale; current is 5".
                return fmt::format("effect control source generation {} is stale; current is {}",
                                   e.expected, e.actual);
            },
            [](const E::InvalidTopology&) {
                return std::string("effect controls require the same complete routing topology");
            },
            [](const E::UnknownParameter&) {
                return std::string("effect control address is unavailable");
            },
            [](const E::InvalidValue&) {
                return std::string("effect control value is outside its portable physical domain");
            },
            [](const E::InvalidCount&) {
                // The range, inclusive at both ends, is literal text and does not follow a change
                // to the limit itself.
                return std::string("effect control batch must contain 1..=256 updates");
            },
            [](const E::DuplicateParameter&) {
                return std::string("effect control batch contains a duplicate target");
            },
            [](const E::AlreadyCommitted&) {
                return std::string("effect controls were already committed");
            },
        },
        error.value);
}

std::string debug_form(const EffectControlError& error) noexcept {
    using E = EffectControlError;
    // Only Resource and StaleGeneration print a payload; the other seven alternatives give their
    // bare name.
    return std::visit(
        base_core::Overloaded{
            [](const E::Resource& e) { return fmt::format("Resource({})", debug_form(e.error)); },
            [](const E::WrongEngine&) { return std::string("WrongEngine"); },
            [](const E::StaleGeneration& e) {
                // Expected 3 and actual 5 print as StaleGeneration { expected: 3, actual: 5 }.
                return fmt::format("StaleGeneration {{ expected: {}, actual: {} }}", e.expected,
                                   e.actual);
            },
            [](const E::InvalidTopology&) { return std::string("InvalidTopology"); },
            [](const E::UnknownParameter&) { return std::string("UnknownParameter"); },
            [](const E::InvalidValue&) { return std::string("InvalidValue"); },
            [](const E::InvalidCount&) { return std::string("InvalidCount"); },
            [](const E::DuplicateParameter&) { return std::string("DuplicateParameter"); },
            [](const E::AlreadyCommitted&) { return std::string("AlreadyCommitted"); },
        },
        error.value);
}

} // namespace synth_core
