// Building a node's smoothed controls in their three forms.
#include <synth_core/synth/modular/parameters/smoother_storage.hpp>

#include <base_core/invariant.hpp>

#include <cmath>
#include <limits>

namespace synth_core::modular {
namespace {

// Turns a node's parameter column into a list of smoother records, one per catalog entry, in the
// form the caller names. build pairs value i of the column with the smoothing time of catalog
// entry i, and the binary32, binary64 or precise builder makes the record. The binary32 and
// precise forms derive a coefficient from the smoothing time in frames, 1 being an immediate jump;
// the binary64 form leaves that to its record's constructor.
constexpr float binary32_jump_frames = 0x1p-23f;
constexpr double binary64_jump_frames = 0x1p-52;
constexpr double largest_binary32 = 3.4028234663852886e38;
constexpr double precise_scale = 0x1p512;

} // namespace

Binary32Smoother SmootherStorage::binary32(ParameterValue value, float smoothing_ms,
                                           float sample_rate) noexcept {
    // fmax drops a NaN operand, so a NaN or negative time counts as 0 ms and a NaN rate as 1. For
    // example, 10 ms at 48000 gives 480 frames and a coefficient of about 0.00208.
    const float frames = (std::fmax(smoothing_ms, 0.0f) / 1000.0f) * std::fmax(sample_rate, 1.0f);
    const float coefficient =
        frames <= binary32_jump_frames ? 1.0f : 1.0f - std::exp(-1.0f / frames);
    const auto current = static_cast<float>(value.widened());
    return Binary32Smoother{current, current, coefficient};
}

Binary64Smoother SmootherStorage::binary64(ParameterValue value, float smoothing_ms,
                                           float sample_rate) noexcept {
    return Binary64Smoother(value.widened(), smoothing_ms, sample_rate);
}

PreciseSmoother SmootherStorage::precise(ParameterValue value, float smoothing_ms,
                                         float sample_rate) noexcept {
    double admitted = value.widened();
    // A value that is not finite or lies beyond the binary32 range starts at 0. What remains is
    // below 2^128, so scaling by 2^512 stays below 2^640 and cannot overflow a double.
    if (!std::isfinite(admitted) || std::fabs(admitted) > largest_binary32) {
        admitted = 0.0;
    }
    double coefficient = 1.0;
    if (std::isfinite(smoothing_ms) && std::isfinite(sample_rate)) {
        const double frames = std::fmax(static_cast<double>(sample_rate), 1.0) *
                              (std::fmax(static_cast<double>(smoothing_ms), 0.0) * 0.001);
        if (std::isfinite(frames) && frames > binary64_jump_frames) {
            // expm1 keeps the digits that 1 - exp(-1 / frames) would lose to cancellation when
            // frames is large.
            coefficient = -std::expm1(-1.0 / frames);
        }
    }
    return PreciseSmoother{admitted * precise_scale, 0.0, admitted, coefficient};
}

SmootherStorage SmootherStorage::build(SmootherForm form, const NodeCatalog& catalog,
                                       const ParameterColumn& column, float sample_rate) {
    LUTMORA_INVARIANT(column.size() == catalog.size(),
                      "a parameter column has its kind's catalog length");
    // The record type is read from what make returns; the call inside decltype is never run.
    const auto fill = [&](auto make) {
        using Record = decltype(make(ParameterValue{}, 0.0f));
        std::vector<Record> records;
        records.reserve(catalog.size());
        for (std::size_t i = 0; i < catalog.size(); ++i) {
            records.push_back(make(column.value(i), catalog[i].smoothing_ms));
        }
        return records;
    };
    switch (form) {
    case SmootherForm::Binary32:
        return {fill(
            [sample_rate](ParameterValue v, float ms) { return binary32(v, ms, sample_rate); })};
    case SmootherForm::Binary64:
        return {fill(
            [sample_rate](ParameterValue v, float ms) { return binary64(v, ms, sample_rate); })};
    case SmootherForm::Precise:
        return {fill(
            [sample_rate](ParameterValue v, float ms) { return precise(v, ms, sample_rate); })};
    }
    LUTMORA_INVARIANT(false, "a smoother form is 0, 1 or 2");
    return {};
}

std::size_t SmootherStorage::size() const noexcept {
    return std::visit([](const auto& list) { return list.size(); }, records);
}

} // namespace synth_core::modular
