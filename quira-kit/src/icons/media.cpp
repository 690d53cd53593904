// Kinds 100 to 130: sliders, transport, audio and devices.
#include "icons/families.hpp"
#include "icons/shapes.hpp"

#include <cmath>

namespace quira_kit::icons {
namespace {

// A vertical slider's track at x, broken around its knob at height k.
consteval Mark track_above(float x, float k) {
    // The track stops 2 units short of the knob's centre, just outside the knob's edge at 1.9, so
    // no line shows through the unfilled knob. With k = 7 it runs from 3 to 5.
    return line(x, 3.0f, x, k - 2.0f);
}
consteval Mark track_below(float x, float k) {
    // With k = 7 this part runs from 9 to 17. Both parts need k between 5 and 15; beyond that one
    // of them would turn back on itself.
    return line(x, k + 2.0f, x, 17.0f);
}
// Takes the centre and frames a square 3.8 units wide: knob(5, 7) spans (3.1, 5.1) to (6.9, 8.9).
// The half side of 1.9 has to stay below the gap of 2 that the track helpers leave.
consteval Mark knob(float x, float y) {
    return frame_centred(x - 1.9f, y - 1.9f, x + 1.9f, y + 1.9f, 0.9f);
}
// A horizontal slider's track at y, broken around its knob at k.
consteval Mark track_left(float y, float k) {
    // The fixed y comes first and the knob's position second, the reverse of knob's x and y. A
    // horizontal slider therefore pairs track_left(5.2, 7.4) with knob(7.4, 5.2), while a vertical
    // one passes the same order to both.
    return line(3.0f, y, k - 2.0f, y);
}
consteval Mark track_right(float y, float k) {
    // The horizontal limits match the vertical ones: the track ends at 17, so k must not exceed
    // 15.
    return line(k + 2.0f, y, 17.0f, y);
}
// The height h is measured from the middle line at y 10 to each end, so the bar is twice as long:
// wave_bar(10, 7.6) runs from 2.4 to 17.6. An h of 10 would reach the grid's edges.
consteval Mark wave_bar(float x, float h) {
    return line(x, 10.0f - h, x, 10.0f + h);
}
// Here top is a y coordinate and not a height, so a smaller value gives a taller bar: 3.8 gives
// 12.6 units and 10.6 gives 5.8. All bars stand on y 16.4, and the width of 1.75 replaces line's
// default.
consteval Mark meter_bar(float x, float top) {
    return line(x, 16.4f, x, top, 1.75f);
}

// The dial's five scale dots over its upper half.
void dial_scale(const IconCanvas& canvas) {
    // With y growing downwards, the angles from -pi to 0 pass over the top in steps of 45 degrees:
    // the first dot is at (5.9, 10.2), the middle one at (10, 6.1) and the last at (14.1, 10.2).
    for (const float a : {-pi, -3.0f * pi / 4.0f, -pi / 2.0f, -pi / 4.0f, 0.0f}) {
        // The sines and cosines are worked out each time the icon is painted, which is why the
        // dots are a custom row and not dot rows in the constant table.
        icon_dot(canvas, 10.0f + 4.1f * std::cos(a), 10.2f + 4.1f * std::sin(a), 0.95f);
    }
}

// Each helper call above yields exactly one row, so a slider is always three rows: two track parts
// and a knob that must share the same position. VolumeLow has its own speaker outline, so a change
// to shapes::speaker reaches only VolumeHigh and Muted. MicrophoneOff leaves out the capsule's
// left side where the slash crosses it. In PianoKeys the filled keys end at 10.6, slightly below
// the start of the dividing lines at 10.4, so no gap opens between them.
constexpr Mark media_marks[] = {
    kind(IconKind::SlidersVertical),
    track_above(5.0f, 7.0f),
    track_below(5.0f, 7.0f),
    knob(5.0f, 7.0f),
    track_above(10.0f, 13.0f),
    track_below(10.0f, 13.0f),
    knob(10.0f, 13.0f),
    track_above(15.0f, 6.2f),
    track_below(15.0f, 6.2f),
    knob(15.0f, 6.2f),
    kind(IconKind::SlidersHorizontal),
    track_left(5.2f, 7.4f),
    track_right(5.2f, 7.4f),
    knob(7.4f, 5.2f),
    track_left(10.0f, 13.2f),
    track_right(10.0f, 13.2f),
    knob(13.2f, 10.0f),
    track_left(14.8f, 6.4f),
    track_right(14.8f, 6.4f),
    knob(6.4f, 14.8f),
    kind(IconKind::Waveform),
    wave_bar(3.0f, 2.2f),
    wave_bar(6.5f, 5.2f),
    wave_bar(10.0f, 7.6f),
    wave_bar(13.5f, 4.2f),
    wave_bar(17.0f, 2.2f),
    kind(IconKind::LevelMeter),
    meter_bar(4.0f, 10.6f),
    meter_bar(7.0f, 5.8f),
    meter_bar(10.0f, 8.2f),
    meter_bar(13.0f, 3.8f),
    meter_bar(16.0f, 7.2f),
    kind(IconKind::Play),
    fill({{6.0f, 3.9f}, {16.2f, 10.0f}, {6.0f, 16.1f}}, 1.15f),
    kind(IconKind::Pause),
    fill_rect(5.5f, 4.5f, 8.5f, 15.5f, 1.2f),
    fill_rect(11.5f, 4.5f, 14.5f, 15.5f, 1.2f),
    kind(IconKind::Stop),
    fill_rect(5.0f, 5.0f, 15.0f, 15.0f, 2.2f),
    kind(IconKind::Record),
    dot(10.0f, 10.0f, 4.6f),
    circle(10.0f, 10.0f, 7.2f),
    kind(IconKind::SkipBack),
    line(4.6f, 4.6f, 4.6f, 15.4f, 1.6f),
    outline({{15.4f, 4.8f}, {7.6f, 10.0f}, {15.4f, 15.2f}}, 0.85f),
    kind(IconKind::SkipForward),
    outline({{4.6f, 4.8f}, {12.4f, 10.0f}, {4.6f, 15.2f}}, 0.85f),
    line(15.4f, 4.6f, 15.4f, 15.4f, 1.6f),
    kind(IconKind::Rewind),
    outline({{10.2f, 5.2f}, {3.4f, 10.0f}, {10.2f, 14.8f}}, 0.8f),
    outline({{16.6f, 5.2f}, {9.8f, 10.0f}, {16.6f, 14.8f}}, 0.8f),
    kind(IconKind::FastForward),
    outline({{3.4f, 5.2f}, {10.2f, 10.0f}, {3.4f, 14.8f}}, 0.8f),
    outline({{9.8f, 5.2f}, {16.6f, 10.0f}, {9.8f, 14.8f}}, 0.8f),
    kind(IconKind::Repeat),
    poly({{14.2f, 3.2f}, {16.6f, 5.6f}, {14.2f, 8.0f}}),
    poly({{3.4f, 9.2f}, {3.4f, 5.6f}, {16.6f, 5.6f}}, 1.6f),
    poly({{5.8f, 16.8f}, {3.4f, 14.4f}, {5.8f, 12.0f}}),
    poly({{16.6f, 10.8f}, {16.6f, 14.4f}, {3.4f, 14.4f}}, 1.6f),
    kind(IconKind::RepeatOnce),
    poly({{14.4f, 2.8f}, {16.6f, 5.0f}, {14.4f, 7.2f}}),
    poly({{3.4f, 8.6f}, {3.4f, 5.0f}, {16.6f, 5.0f}}, 1.6f),
    poly({{5.6f, 17.2f}, {3.4f, 15.0f}, {5.6f, 12.8f}}),
    poly({{16.6f, 11.4f}, {16.6f, 15.0f}, {3.4f, 15.0f}}, 1.6f),
    poly({{9.1f, 8.8f}, {10.3f, 7.9f}, {10.3f, 12.1f}}),
    kind(IconKind::Shuffle),
    poly({{3.2f, 6.2f}, {6.8f, 6.2f}, {13.2f, 13.8f}, {16.6f, 13.8f}}),
    poly({{14.2f, 11.4f}, {16.6f, 13.8f}, {14.2f, 16.2f}}),
    poly({{3.2f, 13.8f}, {6.8f, 13.8f}, {8.4f, 11.9f}}),
    poly({{11.6f, 8.1f}, {13.2f, 6.2f}, {16.6f, 6.2f}}),
    poly({{14.2f, 3.8f}, {16.6f, 6.2f}, {14.2f, 8.6f}}),
    kind(IconKind::Music),
    poly({{8.0f, 14.0f}, {8.0f, 4.2f}, {16.0f, 3.0f}, {16.0f, 13.0f}}),
    line(8.0f, 7.2f, 16.0f, 6.0f),
    dot(5.6f, 14.5f, 2.3f),
    dot(13.6f, 13.5f, 2.3f),
    kind(IconKind::VolumeHigh),
    shape(shapes::speaker),
    arc(11.5f, 10.0f, 3.0f, -0.8f, 0.8f, 8),
    arc(11.5f, 10.0f, 5.3f, -0.8f, 0.8f, 10),
    kind(IconKind::VolumeLow),
    outline(
        {{4.2f, 8.0f}, {7.5f, 8.0f}, {11.7f, 4.5f}, {11.7f, 15.5f}, {7.5f, 12.0f}, {4.2f, 12.0f}},
        0.45f),
    arc(12.2f, 10.0f, 3.2f, -0.85f, 0.85f, 8),
    kind(IconKind::Muted),
    shape(shapes::speaker),
    line(13.5f, 7.8f, 17.2f, 12.2f),
    line(17.2f, 7.8f, 13.5f, 12.2f),
    kind(IconKind::Microphone),
    frame_centred(7.4f, 2.8f, 12.6f, 10.8f, 2.6f),
    arc(10.0f, 9.2f, 4.8f, 0.0f, pi, 12),
    line(10.0f, 14.0f, 10.0f, 17.0f),
    line(6.8f, 17.0f, 13.2f, 17.0f),
    kind(IconKind::MicrophoneOff),
    arc(10.0f, 5.4f, 2.6f, -2.576106f, 0.0f, 8),
    line(12.6f, 5.4f, 12.6f, 9.2f),
    arc(10.0f, 8.2f, 2.6f, 0.55f, pi, 8),
    arc(10.0f, 9.2f, 4.8f, 1.05f, pi, 10),
    line(10.0f, 14.0f, 10.0f, 17.0f),
    line(6.8f, 17.0f, 13.2f, 17.0f),
    line(3.4f, 3.4f, 16.6f, 16.6f),
    kind(IconKind::Headphones),
    arc(10.0f, 10.2f, 6.6f, pi, 2.0f * pi, 14),
    line(3.4f, 10.2f, 3.4f, 14.0f),
    line(16.6f, 10.2f, 16.6f, 14.0f),
    frame_centred(3.4f, 10.8f, 6.4f, 16.0f, 1.4f),
    frame_centred(13.6f, 10.8f, 16.6f, 16.0f, 1.4f),
    kind(IconKind::Loudspeaker),
    frame(4.6f, 2.6f, 15.4f, 17.4f, 2.0f),
    dot(10.0f, 6.0f, 1.0f),
    circle(10.0f, 12.2f, 3.0f),
    dot(10.0f, 12.2f, 0.85f),
    kind(IconKind::PianoKeys),
    frame(2.4f, 4.2f, 17.6f, 15.8f, 1.6f),
    line(6.2f, 10.4f, 6.2f, 15.8f),
    line(10.0f, 10.4f, 10.0f, 15.8f),
    line(13.8f, 10.4f, 13.8f, 15.8f),
    fill_rect(5.1f, 4.2f, 5.1f + 2.2f, 10.6f, 0.6f),
    fill_rect(8.9f, 4.2f, 8.9f + 2.2f, 10.6f, 0.6f),
    fill_rect(12.7f, 4.2f, 12.7f + 2.2f, 10.6f, 0.6f),
    kind(IconKind::Metronome),
    outline({{3.6f, 16.6f}, {6.8f, 3.2f}, {13.2f, 3.2f}, {16.4f, 16.6f}}, 0.45f),
    line(5.8f, 13.4f, 14.2f, 13.4f),
    line(10.0f, 13.4f, 14.8f, 5.2f),
    dot(13.2f, 7.9f, 1.35f),
    kind(IconKind::NewLoop),
    poly({{14.4f, 8.0f}, {14.4f, 3.6f}, {3.4f, 3.6f}, {3.4f, 14.6f}, {9.2f, 14.6f}}, 1.8f),
    poly({{6.8f, 12.2f}, {9.4f, 14.6f}, {6.8f, 17.0f}}),
    line(14.6f, 11.2f, 14.6f, 16.4f),
    line(12.0f, 13.8f, 17.2f, 13.8f),
    kind(IconKind::Plug),
    line(7.2f, 3.2f, 7.2f, 8.6f),
    line(12.8f, 3.2f, 12.8f, 8.6f),
    arc(10.0f, 8.6f, 2.8f, 0.0f, pi, 10),
    line(10.0f, 11.4f, 10.0f, 16.6f),
    dot(10.0f, 16.4f, 1.05f),
    kind(IconKind::Dial),
    circle(10.0f, 10.0f, 7.2f),
    custom(dial_scale),
    frame_centred(8.6f, 15.2f, 11.4f, 17.0f, 0.5f),
    kind(IconKind::Guitar),
    line(3.2f, 16.8f, 5.8f, 14.2f),
    outline({{5.2f, 12.0f}, {8.0f, 14.8f}, {11.6f, 11.2f}, {8.8f, 8.4f}}, 0.45f),
    line(10.2f, 9.8f, 16.2f, 3.8f, 1.8f),
    line(12.8f, 5.8f, 14.2f, 7.2f),
    kind(IconKind::VideoCamera),
    frame(2.6f, 5.2f, 12.8f, 14.8f, 2.0f),
    outline({{12.8f, 8.2f}, {17.4f, 5.8f}, {17.4f, 14.2f}, {12.8f, 11.8f}}, 0.45f),
    kind(IconKind::Camera),
    outline({{2.6f, 6.4f},
             {6.0f, 6.4f},
             {7.4f, 4.2f},
             {12.6f, 4.2f},
             {14.0f, 6.4f},
             {17.4f, 6.4f},
             {17.4f, 16.0f},
             {2.6f, 16.0f}},
            0.45f),
    circle(10.0f, 11.0f, 3.0f),
};
// The vertical sliders fill rows 1 to 9 and the next kind opens at row 10, so the first two
// entries are 1 and 11. Rows can be added inside a drawing freely, since the starts are worked out
// again at each build.
constexpr auto media_starts = kind_starts<100, 130>(media_marks);

} // namespace

// True means the kind lies in 100 to 130 and its rows have been painted; for 131 nothing is
// painted and the next family is asked.
bool paint_media(IconKind kind, const IconCanvas& canvas) {
    // Camera, kind 130, reads entries 30 and 31 of the 32 starts, so both numbers here must change
    // together with those given to kind_starts.
    return paint_from_table({100, 130, media_marks, media_starts}, kind, canvas);
}

} // namespace quira_kit::icons
