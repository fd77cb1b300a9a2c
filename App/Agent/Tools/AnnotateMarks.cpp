// annotate_image: arrows, lines, the box-shaped marks and freehand strokes.
#include "Agent/Tools/AnnotateCall.h"
#include "Editor/EditorModel.h"

#include <cmath>

namespace AnnotateActions {

namespace {

// At most this many points a stroke keeps.
constexpr int maxStrokePoints = 10000;

EditorTool boxTool(const QString& type) {
    if (type == u"ellipse" || type == u"circle") return EditorTool::ellipse;
    if (type == u"highlight") return EditorTool::highlight;
    if (type == u"blur" || type == u"pixelate") return EditorTool::blur;
    if (type == u"spotlight") return EditorTool::spotlight;
    return EditorTool::rect;
}

bool within(const QRectF& r, double limit) {
    return std::abs(r.left()) <= limit && std::abs(r.right()) <= limit && std::abs(r.top()) <= limit &&
           std::abs(r.bottom()) <= limit;
}

} // namespace

QCoro::Task<> drawLine(Call& call) {
    const std::optional<QPointF> from = call.pointArgument(QStringLiteral("from"));
    const std::optional<QPointF> to = call.pointArgument(QStringLiteral("to"));
    auto finding = targets(call);
    const std::optional<std::vector<QRectF>> boxes = co_await std::move(finding);
    QPointF start, end;
    if (!boxes) {
        if (!from || !to) {
            call.note(QStringLiteral(": ") + call.type + QStringLiteral(" needs `from` and `to`, or `target_text`."));
            co_return;
        }
        start = *from;
        end = *to;
    } else {
        if (boxes->empty()) co_return;
        const QRectF& b = boxes->front();
        start = from ? *from : arrowStart(b, call.model->imageSize(), 0.2 * call.shortSide);
        end = edgePoint(b, start);
    }
    call.add(call.styled(call.type == u"line" ? EditorTool::line : EditorTool::arrow, start, end));
}

QCoro::Task<> drawBoxes(Call& call) {
    auto finding = targets(call);
    std::optional<std::vector<QRectF>> boxes = co_await std::move(finding);
    const bool found = boxes.has_value();
    if (!boxes) {
        const std::optional<QRectF> given = call.op.rect(QStringLiteral("rect"));
        if (!given) {
            call.note(QStringLiteral(": ") + call.type + QStringLiteral(" needs `rect` or `target_text`."));
            co_return;
        }
        const QRectF r = call.rect(*given);
        if (!within(r, maxPoint)) {
            call.note(QStringLiteral(": `rect` lies past \u00B11000000 pixels and was left out."));
            co_return;
        }
        boxes = std::vector<QRectF>{r};
    }
    const EditorTool tool = boxTool(call.type);
    for (QRectF b : *boxes) {
        if (found && tool == EditorTool::ellipse)
            b.adjust(-0.5 * b.height(), -0.35 * b.height(), 0.5 * b.height(), 0.35 * b.height());
        if (b.width() < 2 || b.height() < 2) continue;
        Annotation a = call.styled(tool, b.topLeft(), b.bottomRight());
        if (tool == EditorTool::blur) {
            const bool pixelate = call.type == u"pixelate" || call.op.string(QStringLiteral("blur_style")) == u"pixelate";
            a.blurStyle = pixelate ? BlurStyle::pixelate : BlurStyle::gaussian;
        }
        call.add(a);
    }
}

QCoro::Task<> drawFreehand(Call& call) {
    const std::optional<Json> items = call.op.array(QStringLiteral("points"));
    QList<QPointF> points;
    bool far = false, many = false;
    if (items) {
        for (const Json& item : *items) {
            const std::optional<QPointF> given = ToolArgs::point(item);
            if (!given) continue;
            const QPointF p = call.point(*given);
            if (std::abs(p.x()) > maxPoint || std::abs(p.y()) > maxPoint) {
                far = true;
                continue;
            }
            if (points.size() == maxStrokePoints) {
                many = true;
                break;
            }
            points.append(p);
        }
    }
    if (far) call.note(QStringLiteral(": points past \u00B11000000 pixels were left out."));
    if (many) call.note(QStringLiteral(": only the first %1 `points` are drawn.").arg(maxStrokePoints));
    if (points.size() < 2) {
        call.note(QStringLiteral(": freehand needs at least two `points`."));
        co_return;
    }
    Annotation a = call.styled(EditorTool::freehand, points.front(), points.back());
    a.points = points;
    call.add(a);
}

} // namespace AnnotateActions
