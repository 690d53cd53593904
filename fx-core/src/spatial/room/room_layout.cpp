// The room's line plan and its lines.
#include <fx_core/spatial/room/room_layout.hpp>

#include <algorithm>

namespace fx_core {
namespace {

// Works out how much delay memory a room needs and then creates its lines. RoomLayout::plan sizes
// four groups, the predelay, early, diffuser and network lines, and adds up their storage without
// allocating the lines. RoomLines::of turns a finished layout into one bank of history for each
// group, and take_all moves each bank's buffers into the matching array. A layout must therefore
// be planned successfully before lines can be made from it.
template <std::size_t N>
void take_all(HistoryBank& bank, std::array<HistoryBuffer, N>& lines) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        lines[i] = bank.take(i);
    }
}

} // namespace

// Sizes the network lines at twice the listed time plus 2 ms, so 29 ms becomes 60.
std::array<double, 8> TapTimes::doubled_plus_two(std::span<const double, 8> ms) noexcept {
    std::array<double, 8> out{};
    std::ranges::transform(ms, out.begin(), [](double t) { return 2.0 * t + 2.0; });
    return out;
}

// Milliseconds to frames, keeping the fraction: 10 ms at 48000 Hz is 480.
std::array<double, 8> TapTimes::to_samples(std::span<const double, 8> ms,
                                           double sample_rate) noexcept {
    std::array<double, 8> out{};
    std::ranges::transform(ms, out.begin(), [&](double t) { return t * sample_rate * 0.001; });
    return out;
}

std::expected<RoomLayout, dsp_core::StorageLayoutError>
RoomLayout::plan(float sample_rate) noexcept {
    auto predelay =
        DelayLinePlan::stereo(RoomTimes::predelay_ms, RoomTimes::predelay_ms, sample_rate);
    auto early = DelayLinePlan::stereo(RoomTimes::early_line_ms[0], RoomTimes::early_line_ms[1],
                                       sample_rate);
    auto diffusers = DelayLinePlan::six(RoomTimes::diffuser_ms, sample_rate);
    const std::array<double, 8> network_ms = TapTimes::doubled_plus_two(RoomTimes::network_ms);
    auto network = DelayLinePlan::eight(network_ms, sample_rate);
    // All four plans are tested before any is dereferenced below, and the first failure in this
    // order is the one reported.
    for (const auto* part : {&predelay, &early, &diffusers, &network}) {
        if (!part->has_value()) {
            return std::unexpected(part->error());
        }
    }
    RoomLayout layout;
    for (const auto* part : {&*predelay, &*early, &*diffusers, &*network}) {
        // The checked sum turns a total too large to represent into an error, where plain addition
        // would wrap to a small size.
        const auto total = dsp_core::checked_add(layout.storage_, part->storage());
        if (!total) {
            return std::unexpected(dsp_core::StorageLayoutError::CapacityOverflow);
        }
        layout.storage_ = *total;
    }
    layout.predelay_ = *predelay;
    layout.early_ = *early;
    layout.diffusers_ = *diffusers;
    layout.network_ = *network;
    return layout;
}

// Flattens the groups in the order predelay, early, diffusers, network. Each copy starts where the
// last one ended, so the result must have room for the lines of all four.
RoomLineLengths RoomLayout::lengths() const noexcept {
    RoomLineLengths out{};
    auto at = out.begin();
    for (const DelayLinePlan* part : {&predelay_, &early_, &diffusers_, &network_}) {
        at = std::ranges::copy(part->lengths(), at).out;
    }
    return out;
}

// The only function here not marked noexcept, so an exception raised while a bank is made reaches
// the caller.
RoomLines RoomLines::of(const RoomLayout& layout) {
    RoomLines lines;
    HistoryBank predelay = HistoryBuffer::bank(layout.predelay());
    HistoryBank early = HistoryBuffer::bank(layout.early());
    HistoryBank diffusers = HistoryBuffer::bank(layout.diffusers());
    HistoryBank network = HistoryBuffer::bank(layout.network());
    take_all(predelay, lines.predelay);
    take_all(early, lines.early);
    take_all(diffusers, lines.diffusers);
    take_all(network, lines.network);
    return lines;
}

RoomLineLengths RoomLines::lengths() const noexcept {
    RoomLineLengths out{};
    std::size_t i = 0;
    each(*this, [&](const HistoryBuffer& line) { out[i++] = line.length(); });
    return out;
}

// Clears the history in place; the lines keep their buffers and lengths.
void RoomLines::reset() noexcept {
    each(*this, [](HistoryBuffer& line) { line.reset(); });
}

bool RoomLines::are_empty() const noexcept {
    bool empty = true;
    // The visit has no early exit, but once a line with sound is found the remaining counts are
    // not read.
    each(*this, [&](const HistoryBuffer& line) { empty = empty && line.nonzero_count() == 0; });
    return empty;
}

} // namespace fx_core
