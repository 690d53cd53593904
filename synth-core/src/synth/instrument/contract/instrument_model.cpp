// Default answers of the instrument interface's refusing operations.
#include <synth_core/synth/instrument/contract/instrument_model.hpp>

namespace synth_core {

// Refuses probing and mapping for an instrument that supplies no versions of its own. Each
// operation returns an error value that says it is unsupported, so callers learn of the refusal
// from the result and not from an exception. The arguments are unnamed and never read.
std::expected<CondensedProbeResult, ProbeError>
InstrumentModel::probe(const ProbeRequest&) noexcept {
    return std::unexpected(ProbeError{ProbeError::Kind::Unsupported});
}

std::expected<ProbeResult, ProbeError> InstrumentModel::observe(const ProbeRequest&) noexcept {
    return std::unexpected(ProbeError{ProbeError::Kind::Unsupported});
}

std::expected<void, MappingContinuationError>
InstrumentModel::preflight_mapping(const MappingContinuation&) noexcept {
    return std::unexpected(
        MappingContinuationError{MappingContinuationError::UnsupportedInstrument{}});
}

// The continuation arrives by mutable reference but is left unchanged here, so after this refusal
// the caller still holds it intact.
std::expected<void, MappingContinuationError>
InstrumentModel::install_mapping(MappingContinuation&) noexcept {
    return std::unexpected(
        MappingContinuationError{MappingContinuationError::UnsupportedInstrument{}});
}

} // namespace synth_core
