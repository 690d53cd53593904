// Display and debug forms of the spectral frame error.
#include <synth_core/synth/common/spectral_frame_error.hpp>

#include "synth/common/debug_text.hpp"

#include <base_core/overloaded.hpp>

namespace synth_core {

// Gives a spectral frame error two texts: a sentence for display and a structured form for
// debugging. Both visit the same variant with one lambda per alternative, so a new alternative
// does not compile until both functions handle it.
std::string message(const SpectralFrameError& error) noexcept {
    return std::visit(base_core::Overloaded{
                          [](const SpectralFrameError::Shape& e) {
                              return fmt::format("invalid spectral frame shape: {}", e.text);
                          },
                          [](const SpectralFrameError::Value& e) {
                              return fmt::format("invalid spectral {} at frame {}, partial {}",
                                                 e.quantity, e.frame, e.partial);
                          },
                      },
                      error.value);
}

// Strings pass through debug_text::quoted here, unlike in the display sentence, which inserts them
// as they are.
std::string debug_form(const SpectralFrameError& error) noexcept {
    return std::visit(base_core::Overloaded{
                          [](const SpectralFrameError::Shape& e) {
                              return fmt::format("Shape({})", debug_text::quoted(e.text));
                          },
                          [](const SpectralFrameError::Value& e) {
                              // Doubled braces print as single ones, so frame 2 and partial 5 end
                              // the text with "frame: 2, partial: 5 }".
                              return fmt::format("Value {{ quantity: {}, frame: {}, partial: {} }}",
                                                 debug_text::quoted(e.quantity), e.frame,
                                                 e.partial);
                          },
                      },
                      error.value);
}

} // namespace synth_core
