// The sentence of a refused output start.
#include <audio_core/output/output_start_error.hpp>

#include <base_core/overloaded.hpp>

namespace audio_core {

// Picks the sentence by the kind of failure held: an engine failure goes through
// synth_core::message, a stream failure through its own message(). A new alternative in the
// variant needs a handler here to compile.
std::string OutputStartError::message() const {
    return std::visit(base_core::Overloaded{[](const synth_core::AudioError& error) {
                                                return synth_core::message(error);
                                            },
                                            [](const audio_io_core::OutputStreamError& error) {
                                                return error.message();
                                            }},
                      cause);
}

} // namespace audio_core
