// Display and debug forms of the graph work error.
#include <synth_core/synth/engine/errors/graph_work_error.hpp>

#include <base_core/overloaded.hpp>

#include <fmt/format.h>

namespace synth_core {

// Turns a graph work error into text, as a sentence through message() and as a case name with its
// payload through debug_form(). Both visit the same variant with one lambda for each case, so a
// new case needs a lambda in both before it compiles.
std::string message(const GraphWorkError& error) noexcept {
    return std::visit(
        base_core::Overloaded{
            [](const GraphWorkError::ExceedsBudget& e) {
                return fmt::format("current graph work already exceeds the proposed budget: {}",
                                   debug_form(e.violation));
            },
            [](const GraphWorkError::NoWorkModel& e) {
                return fmt::format("track {} has no immutable graph work model", e.track);
            },
        },
        error.value);
}

// A missing model on track 3 reads NoWorkModel(3); a budget violation is nested in its own debug
// form.
std::string debug_form(const GraphWorkError& error) noexcept {
    return std::visit(base_core::Overloaded{
                          [](const GraphWorkError::ExceedsBudget& e) {
                              return fmt::format("ExceedsBudget({})", debug_form(e.violation));
                          },
                          [](const GraphWorkError::NoWorkModel& e) {
                              return fmt::format("NoWorkModel({})", e.track);
                          },
                      },
                      error.value);
}

} // namespace synth_core
