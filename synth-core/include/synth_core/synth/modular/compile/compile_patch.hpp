// Patch compilation: a modular patch document turned into the compiled
// patch its host, voices and storage plan run from. The contract in full is
// docs/decisions/modular-compiler.md; in short:
//
// Input: any `ModularPatch`. It is validated first (`ModularPatch::validate`)
// and everything after works on the canonical copy, which the compiled patch
// keeps as its document.
//
// Refusals, in this order, the first one found returned (sentences in
// compile_refusal.cpp): a validation refusal as it stands; more than 128
// nodes, 16 wavetables or 8 macros; two nodes, wavetables, spectra, samples
// or macros sharing an id; node by node in id order, an asset the node reads
// that the patch does not hold, then a parameter its kind's catalog lacks or
// sets twice; an output naming a missing node or one with fewer than two
// outputs; cable by cable, a missing node or port at either end; modulation
// by modulation, a missing source node or port, target node or parameter;
// macro by macro and route by route, a missing target node or parameter; a
// tuning whose key frequencies cannot be formed (`PatchError::InvalidTuning`);
// a cycle of cables and modulations that no unit delay breaks, named by the
// node ids around it from the lowest.
//
// What a compiled patch guarantees to the runtime:
// - nodes sorted by id, ids unique, at most 128; every node's output span
//   follows the previous one's from slot 0, and the spans tile the signal
//   slots exactly; input plans as many as the kind's inputs, output spans as
//   long as its outputs (node_ports.hpp);
// - every cable's source slot lies in its source node's span; every
//   modulation term's source likewise; every target position lies within the
//   node's catalog and every expression index below the expression count;
// - the evaluation order holds every node once, each after every node it
//   reads through a cable or modulation unless that node is a unit delay;
//   among ready nodes the lowest id comes first, so equal patches give equal
//   orders; the unit delays are listed ascending;
// - each node's parameter column has its kind's catalog length, in the
//   patch's saved parameter law, authored values over catalog defaults,
//   unadmitted;
// - macros sorted by id with lanes 0 to 7 in patch order, one route list per
//   macro in lane order, entries sorted by (node index, position) with routes
//   to one parameter in patch order; every entry addresses a catalog row;
// - the output node has at least two outputs; a moment-source wavetable node
//   renders checked, every other node ordinarily; the output layout is legacy
//   when every node is ordinary, else decimating;
// - compiling a patch twice gives equal compiled patches.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/patch/modular_patch.hpp>
#include <synth_core/synth/modular/patch/patch_error.hpp>

#include <expected>

namespace synth_core::modular {

[[nodiscard]] std::expected<CompiledPatch, PatchError> compile_patch(const ModularPatch& patch);

} // namespace synth_core::modular
