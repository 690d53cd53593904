// The 18 delay lines of the room and the acoustic room, planned from the
// sample rate before anything is allocated, and the times they are read at.
//
// Two predelay lines of 250 ms; two early-reflection lines long enough for
// the farthest early tap at the largest room size (27.3 and 31.7 ms x 2);
// six all-pass diffuser lines; eight network lines of 2 tau + 2 ms for the
// network base times tau, room sizes up to 2 and modulation up to 2 ms.
// Each line holds ceil(c x fs / 1000) + 3 frames (DelayLinePlan).
#pragma once

#include <fx_core/history/delay_line_plan.hpp>
#include <fx_core/history/history_buffer.hpp>

#include <dsp_core/memory/storage.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace fx_core {

inline constexpr std::size_t room_line_count = 18;
inline constexpr std::size_t room_network_lines = 8;
using RoomLineLengths = std::array<std::uint64_t, room_line_count>;

// The room's fixed times, in ms before the room size.
struct RoomTimes {
    static constexpr double predelay_ms = 250.0;
    static constexpr std::array<double, 2> early_line_ms{54.6, 63.4};
    // Left stages 1 to 3, then right stages 1 to 3.
    static constexpr std::array<double, 6> diffuser_ms{2.31, 4.93, 8.17, 2.83, 5.59, 9.71};
    // The network's base times tau, line 0 to 7.
    static constexpr std::array<double, room_network_lines> network_ms{21.48, 25.77, 31.23, 36.1,
                                                                       41.65, 48.73, 55.9,  62.98};
};

// Conversions of eight tap times (binary64).
struct TapTimes {
    // t -> 2 t + 2: a network line's capacity from its base time.
    [[nodiscard]] static std::array<double, 8>
    doubled_plus_two(std::span<const double, 8> ms) noexcept;
    // ms -> t x rate x 0.001 samples.
    [[nodiscard]] static std::array<double, 8> to_samples(std::span<const double, 8> ms,
                                                          double sample_rate) noexcept;
};

class RoomLayout {
public:
    // The four plans at `sample_rate`; a line or total that cannot be laid
    // out is the layout refusal it names.
    [[nodiscard]] static std::expected<RoomLayout, dsp_core::StorageLayoutError>
    plan(float sample_rate) noexcept;

    // The 18 lengths: predelay L, R; early L, R; diffusers L1..3, R1..3;
    // network 0..7.
    [[nodiscard]] RoomLineLengths lengths() const noexcept;
    // Every line's bytes, one allocation a line.
    [[nodiscard]] dsp_core::StorageSize storage() const noexcept { return storage_; }

    [[nodiscard]] const DelayLinePlan& predelay() const noexcept { return predelay_; }
    [[nodiscard]] const DelayLinePlan& early() const noexcept { return early_; }
    [[nodiscard]] const DelayLinePlan& diffusers() const noexcept { return diffusers_; }
    [[nodiscard]] const DelayLinePlan& network() const noexcept { return network_; }

    friend bool operator==(const RoomLayout&, const RoomLayout&) = default;

private:
    DelayLinePlan predelay_;
    DelayLinePlan early_;
    DelayLinePlan diffusers_;
    DelayLinePlan network_;
    dsp_core::StorageSize storage_;
};

// The 18 zeroed lines of a layout (18 allocations).
struct RoomLines {
    std::array<HistoryBuffer, 2> predelay;
    std::array<HistoryBuffer, 2> early;
    std::array<HistoryBuffer, 6> diffusers;
    std::array<HistoryBuffer, room_network_lines> network;

    [[nodiscard]] static RoomLines of(const RoomLayout& layout);

    [[nodiscard]] RoomLineLengths lengths() const noexcept;
    // Every line zeroed with count and position 0.
    void reset() noexcept;
    // No line holds a non-zero sample.
    [[nodiscard]] bool are_empty() const noexcept;

private:
    // `visit` on each line, in table order.
    template <typename Self, typename Visit>
    static void each(Self& self, Visit&& visit) {
        for (auto& line : self.predelay) {
            visit(line);
        }
        for (auto& line : self.early) {
            visit(line);
        }
        for (auto& line : self.diffusers) {
            visit(line);
        }
        for (auto& line : self.network) {
            visit(line);
        }
    }
};

} // namespace fx_core
