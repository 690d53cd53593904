// Kinds 50 to 73: folders, documents, transfer, clipboard and links.
#include "icons/families.hpp"
#include "icons/shapes.hpp"

#include <vector>

namespace quira_kit::icons {
namespace {

// A pipette: the bulb's arc, the tip's arc and the two sides between them,
// as one open stroke.
void pipette(const IconCanvas& canvas) {
    std::vector<ImVec2> points;
    // One free end, 13 points for the bulb, 11 for the tip and the other free end make 26.
    points.reserve(26);
    // The free end of the first side. The step from here to the bulb arc's start at (11.00, 4.83)
    // draws that side, 8 units long and at 45 degrees like the other straight parts.
    points.emplace_back(5.3462677f, 10.488909f);
    // Half a turn round the upper right, ending at (14.47, 8.30). Its diameter of 4.9 is the
    // distance between the first side and the long one that follows, so both meet the arc as
    // tangents.
    append_arc(points, 12.735534f, 6.5644665f, 2.45f, -3.0f * pi / 4.0f, pi / 4.0f, 12);
    // The step to this arc's start at (7.40, 15.37) draws the long side. Half a turn round the
    // lower left then leads to (5.66, 13.64). The radius is half the bulb's, which puts the last
    // straight part midway between the two sides.
    append_arc(points, 6.5306716f, 14.5017395f, 1.225f, pi / 4.0f, 5.0f * pi / 4.0f, 10);
    // The second free end, inside the bulb and 0.8 from its centre. It lies on the 45 degree line
    // through that centre, so moving the bulb means moving this point as well.
    points.emplace_back(12.169848f, 7.1301517f);
    // A polyline leaves both ends free; a polygon would add a line across the drawing from this
    // end to the first point.
    icon_polyline(canvas, points, 0.2f);
}

// Shared shapes tie kinds together: a change to shapes::page shows in eight document kinds, and
// folder, tray and clipboard each serve two. Import and Export leave one side of the page open,
// Import on the left from y 6.6 to 14.4, so that the arrow can pass through.
constexpr Mark files_marks[] = {
    kind(IconKind::Folder),
    shape(shapes::folder),
    kind(IconKind::FolderOpen),
    poly({{2.6f, 15.8f}, {2.6f, 4.4f}, {7.6f, 4.4f}, {9.4f, 6.2f}, {15.8f, 6.2f}, {15.8f, 8.6f}},
         1.3f),
    outline({{2.6f, 15.8f}, {5.0f, 8.8f}, {17.6f, 8.8f}, {15.2f, 15.8f}}, 1.2f),
    kind(IconKind::NewFolder),
    shape(shapes::folder),
    line(10.0f, 8.8f, 10.0f, 13.6f),
    line(7.6f, 11.2f, 12.4f, 11.2f),
    kind(IconKind::Document),
    shape(shapes::page),
    kind(IconKind::TextDocument),
    shape(shapes::page),
    line(7.2f, 9.4f, 12.8f, 9.4f),
    line(7.2f, 12.0f, 12.8f, 12.0f),
    line(7.2f, 14.6f, 10.8f, 14.6f),
    kind(IconKind::NewDocument),
    shape(shapes::page),
    line(10.0f, 9.2f, 10.0f, 14.4f),
    line(7.4f, 11.8f, 12.6f, 11.8f),
    kind(IconKind::CodeDocument),
    shape(shapes::page),
    poly({{8.8f, 9.6f}, {6.8f, 11.8f}, {8.8f, 14.0f}}),
    poly({{11.2f, 9.6f}, {13.2f, 11.8f}, {11.2f, 14.0f}}),
    kind(IconKind::AudioDocument),
    shape(shapes::page),
    poly({{9.8f, 14.0f}, {9.8f, 9.0f}, {12.5f, 9.9f}}),
    dot(8.5f, 14.1f, 1.35f),
    kind(IconKind::ImageDocument),
    shape(shapes::page),
    dot(8.0f, 9.2f, 1.0f),
    poly({{6.4f, 14.8f}, {9.4f, 11.6f}, {11.4f, 13.6f}, {12.6f, 12.4f}, {14.0f, 14.8f}}),
    kind(IconKind::ArchiveDocument),
    shape(shapes::page),
    line(7.3f, 5.8f, 8.8f, 5.8f),
    line(8.2f, 7.8f, 9.7f, 7.8f),
    line(7.3f, 9.8f, 8.8f, 9.8f),
    line(8.2f, 11.8f, 9.7f, 11.8f),
    frame_centred(7.3f, 13.5f, 9.7f, 15.4f, 0.5f),
    kind(IconKind::CheckedDocument),
    shape(shapes::page),
    poly({{7.2f, 11.8f}, {9.2f, 13.8f}, {13.0f, 9.8f}}),
    kind(IconKind::Download),
    line(10.0f, 3.0f, 10.0f, 13.0f),
    poly({{6.0f, 9.2f}, {10.0f, 13.2f}, {14.0f, 9.2f}}),
    shape(shapes::tray),
    kind(IconKind::Upload),
    line(10.0f, 13.2f, 10.0f, 3.2f),
    poly({{6.0f, 7.0f}, {10.0f, 3.0f}, {14.0f, 7.0f}}),
    shape(shapes::tray),
    kind(IconKind::Import),
    poly({{6.6f, 6.6f},
          {6.6f, 2.8f},
          {12.6f, 2.8f},
          {16.4f, 6.6f},
          {16.4f, 17.2f},
          {6.6f, 17.2f},
          {6.6f, 14.4f}},
         1.3f),
    poly({{12.5f, 3.0f}, {12.5f, 6.7f}, {16.2f, 6.7f}}, 0.8f),
    line(2.4f, 10.5f, 12.0f, 10.5f),
    poly({{9.2f, 7.8f}, {12.0f, 10.5f}, {9.2f, 13.2f}}),
    kind(IconKind::Export),
    poly({{13.4f, 14.4f},
          {13.4f, 17.2f},
          {3.6f, 17.2f},
          {3.6f, 2.8f},
          {10.0f, 2.8f},
          {13.4f, 6.2f},
          {13.4f, 7.0f}},
         1.3f),
    poly({{9.9f, 3.0f}, {9.9f, 6.3f}, {13.2f, 6.3f}}, 0.8f),
    line(8.0f, 10.7f, 17.6f, 10.7f),
    poly({{14.8f, 8.0f}, {17.6f, 10.7f}, {14.8f, 13.4f}}),
    kind(IconKind::Save),
    outline({{3.2f, 3.2f}, {14.0f, 3.2f}, {16.8f, 6.0f}, {16.8f, 16.8f}, {3.2f, 16.8f}}, 0.45f),
    frame_centred(6.2f, 3.2f, 12.8f, 7.8f, 0.5f),
    frame_centred(5.8f, 11.8f, 14.2f, 16.8f, 0.5f),
    kind(IconKind::ArchiveBox),
    frame(2.6f, 3.6f, 17.4f, 7.2f, 1.2f),
    poly({{3.8f, 7.2f}, {3.8f, 16.6f}, {16.2f, 16.6f}, {16.2f, 7.2f}}),
    line(8.0f, 10.6f, 12.0f, 10.6f),
    kind(IconKind::Inbox),
    outline(
        {{4.8f, 3.6f}, {15.2f, 3.6f}, {17.2f, 11.2f}, {17.2f, 16.4f}, {2.8f, 16.4f}, {2.8f, 11.2f}},
        0.45f),
    poly({{2.8f, 11.4f},
          {7.0f, 11.4f},
          {8.2f, 13.4f},
          {11.8f, 13.4f},
          {13.0f, 11.4f},
          {17.2f, 11.4f}}),
    kind(IconKind::Clipboard),
    shape(shapes::clipboard),
    kind(IconKind::ClipboardCheck),
    shape(shapes::clipboard),
    poly({{7.2f, 11.2f}, {9.2f, 13.2f}, {13.2f, 9.0f}}),
    kind(IconKind::Pipette),
    custom(pipette),
    kind(IconKind::Link),
    arc(6.6f, 10.0f, 3.4f, pi / 2.0f, 3.0f * pi / 2.0f, 10),
    line(6.6f, 6.6f, 9.2f, 6.6f),
    line(6.6f, 13.4f, 9.2f, 13.4f),
    arc(13.4f, 10.0f, 3.4f, -pi / 2.0f, pi / 2.0f, 10),
    line(10.8f, 6.6f, 13.4f, 6.6f),
    line(10.8f, 13.4f, 13.4f, 13.4f),
    line(7.4f, 10.0f, 12.6f, 10.0f),
    kind(IconKind::Unlink),
    arc(6.0f, 10.0f, 3.2f, pi / 2.0f, 3.0f * pi / 2.0f, 10),
    line(6.0f, 6.8f, 7.6f, 6.8f),
    line(6.0f, 13.2f, 7.6f, 13.2f),
    arc(14.0f, 10.0f, 3.2f, -pi / 2.0f, pi / 2.0f, 10),
    line(12.4f, 6.8f, 14.0f, 6.8f),
    line(12.4f, 13.2f, 14.0f, 13.2f),
    line(4.2f, 4.2f, 15.8f, 15.8f),
    kind(IconKind::Bookmark),
    outline({{5.2f, 3.2f}, {14.8f, 3.2f}, {14.8f, 16.8f}, {10.0f, 13.2f}, {5.2f, 16.8f}}, 1.0f),
};
// A shape row counts as one row however many marks it holds, so Document, with its single page
// row, still passes the check that a kind has a drawing. Folder starts at row 1 and FolderOpen at
// row 3.
constexpr auto files_starts = kind_starts<50, 73>(files_marks);

} // namespace

// A false result means only that the kind lies outside 50 to 73, and it sends Icon::paint on to
// the next family.
bool paint_files(IconKind kind, const IconCanvas& canvas) {
    // The temporary FamilyTable holds spans, not copies; they stay valid because both tables are
    // constants at namespace scope.
    return paint_from_table({50, 73, files_marks, files_starts}, kind, canvas);
}

} // namespace quira_kit::icons
