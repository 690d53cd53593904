// The piano's voice slot: dispatch to its engine, and the fast fade.
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instruments/piano/piano_voice.hpp>

#include "synth/generation/string_laws.hpp"

#include <base_core/overloaded.hpp>

#include <algorithm>

namespace synth_core {
namespace {

using Engine = std::variant<SampledPianoVoice, std::unique_ptr<ModalPianoVoice>>;

// Gives the piano one voice type over two engines, a sampled one when a bank is given and a boxed
// modal one otherwise. The choice is made at construction and the variant keeps that alternative,
// so each method only visits it and forwards the call. The fast fade is laid over either engine:
// its gain shrinks per rendered frame, and the voice resets once it falls below the floor. The
// modal engine sits behind a pointer, so the variant itself need not be as large as that engine.
Engine engine_of(const std::shared_ptr<const PianoBank>& bank, const PianoParams& params,
                 float rate) {
    if (bank) {
        return Engine{std::in_place_index<0>, bank, params, rate};
    }
    return Engine{std::in_place_index<1>, std::make_unique<ModalPianoVoice>(params, rate)};
}

} // namespace

PianoVoice::PianoVoice(const std::shared_ptr<const PianoBank>& bank, const PianoParams& params,
                       float sample_rate) noexcept
    : engine_(engine_of(bank, params, sample_rate)),
      fade_factor_(generation::fade_coefficient(sample_rate)) {}

// Null when the voice plays samples; otherwise a pointer the voice still owns.
const ModalPianoVoice* PianoVoice::modal() const noexcept {
    const auto* boxed = std::get_if<1>(&engine_);
    return boxed == nullptr ? nullptr : boxed->get();
}

const SampledPianoVoice* PianoVoice::sampled() const noexcept {
    return std::get_if<0>(&engine_);
}

bool PianoVoice::sounding() const noexcept {
    return std::visit(base_core::Overloaded{
                          [](const SampledPianoVoice& v) { return v.sounding(); },
                          [](const std::unique_ptr<ModalPianoVoice>& v) { return v->sounding(); },
                      },
                      engine_);
}

// A fading voice counts as released even while its engine still holds the note.
bool PianoVoice::released() const noexcept {
    if (fading_) {
        return true;
    }
    return std::visit(base_core::Overloaded{
                          [](const SampledPianoVoice& v) { return v.releasing(); },
                          [](const std::unique_ptr<ModalPianoVoice>& v) { return v->damped(); },
                      },
                      engine_);
}

void PianoVoice::note_on(std::uint8_t key, float cents, float velocity) noexcept {
    // A new note on a fading slot would otherwise start at the shrunken fade gain and go on
    // fading.
    if (fading_) {
        reset();
    }
    // The sampled engine treats a velocity whose square is 0 as a release, not as a new note.
    std::visit(base_core::Overloaded{
                   [&](SampledPianoVoice& v) { v.start(key, cents, velocity); },
                   [&](std::unique_ptr<ModalPianoVoice>& v) { v->note_on(key, cents, velocity); },
               },
               engine_);
}

void PianoVoice::release() noexcept {
    std::visit(base_core::Overloaded{
                   [](SampledPianoVoice& v) { v.release(); },
                   [](std::unique_ptr<ModalPianoVoice>& v) { v->damp(); },
               },
               engine_);
}

void PianoVoice::apply(const PianoParams& params) noexcept {
    std::visit(base_core::Overloaded{
                   [&](SampledPianoVoice& v) { v.apply(params); },
                   [&](std::unique_ptr<ModalPianoVoice>& v) { v->set_parameters(params); },
               },
               engine_);
}

void PianoVoice::reset() noexcept {
    std::visit(base_core::Overloaded{
                   [](SampledPianoVoice& v) { v.reset(); },
                   [](std::unique_ptr<ModalPianoVoice>& v) { v->reset(); },
               },
               engine_);
    // Both engines share this fade state, so it returns to full gain here and not in the engines.
    fading_ = false;
    fade_gain_ = 1.0f;
}

void PianoVoice::clear() noexcept {
    if (auto* boxed = std::get_if<1>(&engine_)) {
        (*boxed)->clear();
    }
}

void PianoVoice::render(std::span<float> left, std::span<float> right) noexcept {
    // Planes of unequal length are rendered up to the shorter one.
    const std::size_t frames = std::min(left.size(), right.size());
    // The engine is picked once per block, so the frame loop runs on a concrete type instead of
    // visiting the variant per frame.
    std::visit(
        base_core::Overloaded{
            [&](SampledPianoVoice& v) { render_frames(v, left, right, frames); },
            [&](std::unique_ptr<ModalPianoVoice>& v) { render_frames(*v, left, right, frames); },
        },
        engine_);
}

template <class Engine>
void PianoVoice::render_frames(Engine& engine, std::span<float> left, std::span<float> right,
                               std::size_t frames) noexcept {
    // Frames after the engine falls silent are left untouched, which is right because the loop
    // adds to what other voices have written.
    for (std::size_t i = 0; i < frames && engine.sounding(); ++i) {
        auto [l, r] = engine.next_frame();
        if (fading_) {
            // The gain is applied before it shrinks, so a fade from 1.0 with a factor of 0.99
            // scales its frames by 1, 0.99, 0.9801 and so on.
            l *= fade_gain_;
            r *= fade_gain_;
            fade_gain_ *= fade_factor_;
            if (fade_gain_ < generation::fade_floor) {
                // The frame in l and r is already scaled and is still added below. The reset keeps
                // the variant's alternative, so the engine reference stays valid, and the loop
                // condition then sees the silenced engine.
                reset();
            }
        }
        left[i] += l;
        right[i] += r;
    }
}

} // namespace synth_core
