// The performance cases: tiny one-string performances delivered through the
// whole export road, proving on the published files how a string joins the
// step before it (tied, replucked or choked).
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/json/value.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

// The one-string fixture: 240 BPM, so a beat is 12,000 frames at 48 kHz.
inline constexpr std::uint16_t one_string_bpm = 240;
inline constexpr std::uint32_t case_sample_rate = 48'000;
inline constexpr std::uint64_t case_step_frames = 12'000;
// The open low E of the default tuning, the only string that sounds.
inline constexpr std::uint8_t one_string_pitch = 40;
// What the Together style strikes the lowest string with.
inline constexpr float lowest_string_velocity = 0.8f;
// A gate that lasts to the end of a finite performance is released 12 ms
// before it: 576 frames at 48 kHz.
inline constexpr std::uint64_t finite_release_lead_frames = 576;
// The first 50 ms of the second step, as interleaved samples: where a new
// pluck must differ from a continued one.
inline constexpr std::uint64_t excitation_window_first_sample = 2 * case_step_frames;
inline constexpr std::uint64_t excitation_window_end_sample = 2 * (case_step_frames + 2'400);
inline constexpr double least_excitation_rms = 1e-5;

inline constexpr std::string_view tie_differs_text =
    "Published Tie WAV differs from the independent single continuous gate";
inline constexpr std::string_view no_new_excitation_text =
    "Published Repluck WAV has no actual new excitation";
inline constexpr std::string_view choke_boundary_text =
    "Authored Choke actual SMF does not release then CC120 at its boundary";

// A document whose steps sound only the open lowest string, one beat each:
// per entry of `lowest` a step (no symbol, no hand, Open then five Mute, the
// default intent) joined on the lowest string by that entry and replucked
// on the other five; the draft is the same shape with its default intent
// and connections; the lowest string's wrap tie is `wrap_lowest`. Refused
// with the document check's sentence.
[[nodiscard]] Outcome<Document> one_string_fixture(std::span<const StringConnection> lowest,
                                                   bool wrap_lowest);

// Delivers single-tie (R T), explicit-repluck (R R), explicit-choke (R T C)
// and controls-only-choke (C) in the Together style into `directory`, then
// proves that the tie plays exactly one continuous gate, that the second
// pluck excites the string anew within the first 50 ms of its step, and
// that the choke is written as note off then All Sound Off at its tick.
// Gives `authoredChokeSameTickStatusOrder`, `cases` (the four receipts),
// `publishedRepluckTransientDifferenceRms` and
// `singleContinuousGatePcmEqual`; or the first failure, unchanged.
[[nodiscard]] Outcome<json_value::Value> run_tie_cases(const std::string& directory);

} // namespace lutmora_engine::acceptance
