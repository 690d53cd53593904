// Scene "motion": one eased transition on a cleared window. The tween runs
// 0.1 s with EaseOutCubic toward 0 in the first frame and toward 1 after it,
// drawn as a bar whose length is the tween's value.
#include "scenes.hpp"

#include <quira_kit/animation/transition.hpp>
#include <quira_kit/host/painter.hpp>

namespace viewbench::scenes {

void motion(SceneContext& context) {
    using namespace quira_kit;
    Host& host = context.host();
    host.set_clear_color(Color::opaque(14, 15, 20));

    const Id tween = Id::of("motion-tween");
    const float target = context.frame() == 1 ? 0.0f : 1.0f;
    const TransitionSample sample =
        transition_value(host, Easing::EaseOutCubic, tween, false, false, 0.1f, target);

    const Rect track = Rect::from_size(ImVec2(20, 20), ImVec2(200, 12));
    const Rect bar{track.min, ImVec2(track.min.x + track.width() * sample.value, track.max.y)};
    const Painter painter = host.background_painter().owned_by("motion-tween");
    painter.fill_rect(track, CornerRadii::all(6), Color::opaque(29, 32, 42));
    painter.fill_rect(bar, CornerRadii::all(6), Color::opaque(79, 93, 240));

    WidgetInfo widget;
    widget.id = "motion-tween";
    widget.kind = WidgetKind::ProgressIndicator;
    widget.label = "Motion";
    widget.value = static_cast<double>(sample.value);
    widget.rect = track;
    widget.imgui_id = tween.value();
    host.widgets().add(std::move(widget));

    context.expose("motion-tween", float_json(sample.value));
}

} // namespace viewbench::scenes
