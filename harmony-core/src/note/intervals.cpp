// Pitch classes of an interval list.
#include <harmony_core/note/intervals.hpp>

namespace harmony_core {

// Transposes the root by each interval in order and keeps only the first occurrence of a pitch
// class, so 2 and 14 give one entry and the result never exceeds twelve.
std::vector<PitchClass> interval_pitch_classes(PitchClass root,
                                               std::span<const Interval> intervals) {
    std::vector<PitchClass> result;
    result.reserve(std::min<std::size_t>(intervals.size(), pitch_class_count));
    for (const Interval interval : intervals) {
        const PitchClass pc = transpose(root, interval);
        if (std::ranges::find(result, pc) == result.end()) {
            result.push_back(pc);
        }
    }
    return result;
}

} // namespace harmony_core
