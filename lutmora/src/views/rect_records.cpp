// The per-frame rectangle records in the host's memory.
#include "views/rect_records.hpp"

#include <quira_kit/host/id.hpp>

namespace lutmora::views {

// Each writer wraps its rectangles in one of three record types and stores it in the host's memory
// under an id made from the text. Each reader rebuilds that id and asks for one record type, so it
// has to be the counterpart of the writer used: a pair read through `recorded_rect` comes back as
// none.
void record_rect(quira_kit::Host& host, std::string_view id, const quira_kit::Rect& rect) {
    host.memory().store(quira_kit::Id::of(id), RectRecord{rect});
}

void record_rect_pair(quira_kit::Host& host, std::string_view id, const quira_kit::Rect& first,
                      const quira_kit::Rect& second) {
    host.memory().store(quira_kit::Id::of(id), RectPairRecord{first, second});
}

// The record is filled by position, so swapping its two rectangle fields would exchange the values
// without a compile error.
void record_action_rect(quira_kit::Host& host, std::string_view id, const quira_kit::Rect& button,
                        const quira_kit::Rect& second, bool flag) {
    host.memory().store(quira_kit::Id::of(id), ActionRectRecord{button, second, flag});
}

std::optional<RectRecord> recorded_rect(const quira_kit::Host& host, std::string_view id) {
    return host.memory().get<RectRecord>(quira_kit::Id::of(id));
}

std::optional<RectPairRecord> recorded_rect_pair(const quira_kit::Host& host, std::string_view id) {
    return host.memory().get<RectPairRecord>(quira_kit::Id::of(id));
}

std::optional<ActionRectRecord> recorded_action_rect(const quira_kit::Host& host,
                                                     std::string_view id) {
    return host.memory().get<ActionRectRecord>(quira_kit::Id::of(id));
}

} // namespace lutmora::views
