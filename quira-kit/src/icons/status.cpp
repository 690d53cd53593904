// Kinds 131 to 152: status signs, visibility, locks and shields.
#include "icons/families.hpp"
#include "icons/shapes.hpp"

namespace quira_kit::icons {
namespace {

// Draws the status, visibility, lock and shield icons from one constant table. Marks that several
// icons share are named constants placed in the table by value, so a change to one shows in every
// icon that lists it. The seal and the loader are computed by functions instead, which the table
// names through custom. paint_status passes the table and its index to the shared painter.
constexpr Mark ring = circle(10.0f, 10.0f, 7.2f);
// The check mark the shield and the seal carry.
constexpr Mark small_check = poly({{6.8f, 10.2f}, {9.0f, 12.4f}, {13.4f, 7.8f}});
// Mirrored about x = 10, and the base for three icons; the check mark and the alert sign are
// placed to fit inside it.
constexpr Mark shield = outline({{10.0f, 2.8f},
                                 {16.2f, 5.0f},
                                 {16.2f, 10.2f},
                                 {14.4f, 14.4f},
                                 {10.0f, 17.2f},
                                 {5.6f, 14.4f},
                                 {3.8f, 10.2f},
                                 {3.8f, 5.0f}},
                                1.2f);
// The top edge at y = 9.2 is where the shackle's legs in Lock and Unlock end, so they have to move
// with it.
constexpr Mark lock_body = frame(4.5f, 9.2f, 15.5f, 16.8f, 2.0f);
// The middle of the lock body: (4.5 + 15.5) / 2 = 10 and (9.2 + 16.8) / 2 = 13.
constexpr Mark keyhole = dot(10.0f, 13.0f, 1.0f);
// The eye's upper and lower lids.
constexpr Mark upper_lid = bezier({2.2f, 10.0f}, {5.4f, 4.4f}, {14.6f, 4.4f}, {17.8f, 10.0f}, 12);
// The upper lid mirrored about y = 10, with the same end points, so the two curves close into an
// eye.
constexpr Mark lower_lid = bezier({2.2f, 10.0f}, {5.4f, 15.6f}, {14.6f, 15.6f}, {17.8f, 10.0f}, 12);
// Reaches from y = 7.4 to 12.6, clear of the lids, which come to 5.8 and 14.2 at the middle.
constexpr Mark pupil = circle(10.0f, 10.0f, 2.6f);

// A seal of sixteen scallops: points alternately on two radii, rounded.
void seal(const IconCanvas& canvas) {
    // Sixteen tips give 32 points, 11.25 degrees apart.
    icon_polygon(canvas, shapes::star_points(10.0f, 10.0f, 16, 7.6f, 6.3f), 0.6f);
}

void loader(const IconCanvas& canvas) {
    shapes::rays(canvas, 10.0f, 10.0f, 8, 4.0f, 7.2f, 0.0f, pi / 4.0f);
}

// Some neighbouring marks have to meet. HelpCircle's arc ends at 2 pi + 0.35, which is (12.1605,
// 8.6887), the start of the curve after it. The Ban slash ends on the ring, as 5.1 times the root
// of 2 is about 7.2. Unlock's arc stops 0.55 short of the half circle and has no right leg, which
// leaves the shackle open.
constexpr Mark status_marks[] = {
    kind(IconKind::Check),
    poly({{4.0f, 10.2f}, {8.0f, 14.2f}, {16.0f, 6.0f}}),
    kind(IconKind::Info),
    ring,
    dot(10.0f, 6.6f, 0.9f),
    line(10.0f, 9.4f, 10.0f, 14.0f),
    kind(IconKind::Warning),
    outline({{10.0f, 2.9f}, {17.5f, 16.3f}, {2.5f, 16.3f}}, 1.45f),
    line(10.0f, 8.2f, 10.0f, 12.1f),
    dot(10.0f, 14.3f, 0.85f),
    kind(IconKind::Error),
    ring,
    line(10.0f, 6.2f, 10.0f, 11.2f),
    dot(10.0f, 13.8f, 0.9f),
    kind(IconKind::Eye),
    upper_lid,
    lower_lid,
    pupil,
    kind(IconKind::EyeOff),
    upper_lid,
    lower_lid,
    pupil,
    line(3.4f, 3.4f, 16.6f, 16.6f),
    kind(IconKind::Lock),
    lock_body,
    arc(10.0f, 7.0f, 3.3f, pi, 2.0f * pi, 10),
    line(6.7f, 7.0f, 6.7f, 9.2f),
    line(13.3f, 7.0f, 13.3f, 9.2f),
    keyhole,
    kind(IconKind::Unlock),
    lock_body,
    arc(10.0f, 6.8f, 3.3f, pi, 5.7331853f, 10),
    line(6.7f, 6.8f, 6.7f, 9.2f),
    keyhole,
    kind(IconKind::CheckCircle),
    ring,
    small_check,
    kind(IconKind::XCircle),
    ring,
    line(7.4f, 7.4f, 12.6f, 12.6f),
    line(12.6f, 7.4f, 7.4f, 12.6f),
    kind(IconKind::HelpCircle),
    ring,
    arc(10.0f, 7.9f, 2.3f, pi, 2.0f * pi + 0.35f, 10),
    bezier({12.1605f, 8.6887f}, {11.75f, 9.82f}, {10.0f, 10.4f}, {10.0f, 11.6f}, 8),
    dot(10.0f, 14.1f, 0.9f),
    kind(IconKind::MinusCircle),
    ring,
    line(6.4f, 10.0f, 13.6f, 10.0f),
    kind(IconKind::PlusCircle),
    ring,
    line(6.4f, 10.0f, 13.6f, 10.0f),
    line(10.0f, 6.4f, 10.0f, 13.6f),
    kind(IconKind::Ban),
    ring,
    line(4.9f, 4.9f, 15.1f, 15.1f),
    kind(IconKind::Shield),
    shield,
    kind(IconKind::ShieldCheck),
    shield,
    small_check,
    kind(IconKind::ShieldAlert),
    shield,
    line(10.0f, 6.6f, 10.0f, 11.0f),
    dot(10.0f, 13.4f, 0.85f),
    kind(IconKind::Key),
    circle(6.2f, 10.0f, 3.4f),
    line(9.6f, 10.0f, 17.2f, 10.0f),
    line(16.4f, 10.0f, 16.4f, 13.2f),
    line(13.6f, 10.0f, 13.6f, 12.4f),
    kind(IconKind::Fingerprint),
    arc(10.0f, 10.4f, 7.2f, 3.55f, 5.87f, 14),
    arc(10.0f, 10.0f, 4.8f, pi, 2.0f * pi, 12),
    line(5.2f, 10.0f, 5.2f, 12.6f),
    line(14.8f, 10.0f, 14.8f, 15.2f),
    arc(10.0f, 10.0f, 2.4f, pi, 2.0f * pi, 8),
    line(7.6f, 10.0f, 7.6f, 14.2f),
    line(12.4f, 10.0f, 12.4f, 12.4f),
    line(10.0f, 11.2f, 10.0f, 17.0f),
    kind(IconKind::BadgeCheck),
    custom(seal),
    small_check,
    kind(IconKind::Loader),
    custom(loader),
    kind(IconKind::Hourglass),
    line(4.4f, 3.0f, 15.6f, 3.0f),
    line(4.4f, 17.0f, 15.6f, 17.0f),
    poly({{6.0f, 3.0f}, {6.0f, 5.8f}, {10.0f, 10.0f}, {14.0f, 14.2f}, {14.0f, 17.0f}}),
    poly({{14.0f, 3.0f}, {14.0f, 5.8f}, {10.0f, 10.0f}, {6.0f, 14.2f}, {6.0f, 17.0f}}),
};
// The bounds are the numbers of the first and last kinds in the table, 22 kinds in all.
constexpr auto status_starts = kind_starts<131, 152>(status_marks);

} // namespace

bool paint_status(IconKind kind, const IconCanvas& canvas) {
    return paint_from_table({131, 152, status_marks, status_starts}, kind, canvas);
}

} // namespace quira_kit::icons
