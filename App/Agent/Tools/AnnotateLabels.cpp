// annotate_image: text, step and counter badges, and emoji, at a point or
// beside found text.
#include "Agent/Tools/AnnotateCall.h"
#include "Editor/EditorModel.h"
#include "Editor/FontChoices.h"

#include <cmath>
#include <functional>

namespace AnnotateActions {

namespace {

constexpr qsizetype maxTextLength = 5000;
constexpr double maxBadgeNumber = 1e9;
const QString pointingRight = QStringLiteral("\U0001F449");

// The label's corner kept 4 px inside the image.
QPointF inside(QPointF p, QSizeF label, QSizeF image) {
    return {std::min(std::max(p.x(), 4.0), std::max(image.width() - label.width() - 4, 4.0)),
            std::min(std::max(p.y(), 4.0), std::max(image.height() - label.height() - 4, 4.0))};
}

TextStyle textStyle(const Call& call) {
    const std::optional<QString> style = call.op.string(QStringLiteral("text_style"));
    if (style == u"filled") return TextStyle::filled;
    if (style == u"outlined") return TextStyle::outlined;
    return style || call.colourText ? TextStyle::plain : TextStyle::filled;
}

// The top-left corner of a text or emoji label: `at`, or beside the first
// found target (at `position` when given), fit() first setting the label's
// size for that target. None when it has no place (noted).
QCoro::Task<std::optional<QPointF>> labelCorner(Call& call, QSizeF& size, double gap, QStringList order,
                                                std::function<void(const TextTarget&)> fit) {
    const std::optional<QPointF> at = call.pointArgument(QStringLiteral("at"));
    auto finding = hits(call);
    const std::optional<std::vector<TextTarget>> found = co_await std::move(finding);
    if (!found) {
        if (!at) call.note(QStringLiteral(": ") + call.type + QStringLiteral(" needs `at` or `target_text`."));
        co_return at;
    }
    if (found->empty()) co_return std::nullopt;
    const TextTarget& target = found->front();
    if (fit) fit(target);
    if (const std::optional<QString> position = call.op.string(QStringLiteral("position")))
        co_return place(size, target, *position, gap, call.model->imageSize());
    auto placing = beside(call, target, size, gap, std::move(order));
    co_return co_await std::move(placing);
}

} // namespace

std::optional<QString> fontName(const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    if (name->compare(u"system", Qt::CaseInsensitive) == 0) return std::nullopt;
    for (const FontChoices::Choice& choice : FontChoices::available())
        if (choice.label.compare(*name, Qt::CaseInsensitive) == 0) return choice.postScriptName;
    if (FontChoices::isInstalled(*name)) return name;
    return std::nullopt;
}

QCoro::Task<> drawText(Call& call) {
    std::optional<QString> text = call.op.string(QStringLiteral("text"));
    if (!text) {
        call.note(QStringLiteral(": text needs `text`."));
        co_return;
    }
    if (text->size() > maxTextLength) {
        call.note(QStringLiteral(": only the first %1 characters of `text` are written.").arg(maxTextLength));
        text->truncate(maxTextLength);
    }
    Annotation a = call.styled(EditorTool::text, {}, {});
    a.text = *text;
    a.fontName = fontName(call.op.string(QStringLiteral("font")));
    a.textStyle = textStyle(call);
    QSizeF size = Annotation::textSize(a.text, a.fontSize, a.fontName);
    auto placing = labelCorner(call, size, 0.5 * a.fontSize, {"below", "right", "above", "left"}, {});
    const std::optional<QPointF> corner = co_await std::move(placing);
    if (!corner) co_return;
    QPointF p = *corner;
    const std::optional<QString> align = call.op.string(QStringLiteral("align"));
    if (align == u"center" || align == u"centre") p.rx() -= size.width() / 2;
    else if (align == u"right") p.rx() -= size.width();
    a.p1 = a.p2 = inside(p, size, call.model->imageSize());
    call.add(a);
}

QCoro::Task<> drawBadge(Call& call) {
    const bool counter = call.type == u"counter";
    Annotation a = call.styled(counter ? EditorTool::counter : EditorTool::step, {}, {});
    const bool sized = call.op.real(QStringLiteral("font_size")).has_value();
    if (!sized) a.fontSize = std::max(std::round(call.shortSide / 32), 16.0);
    qint64 n = counter ? call.model->nextCounter() : call.model->nextStep();
    if (const std::optional<double> given = call.op.real(QStringLiteral("number"))) {
        const double r = std::round(*given);
        if (std::abs(r) > maxBadgeNumber)
            call.note(QStringLiteral(": `number` is past \u00B11000000000; the nearest is used."));
        n = qint64(std::clamp(r, -maxBadgeNumber, maxBadgeNumber));
    }
    a.number = n;
    const std::optional<QPointF> at = call.pointArgument(QStringLiteral("at"));
    auto finding = hits(call);
    const std::optional<std::vector<TextTarget>> found = co_await std::move(finding);
    QPointF c;
    if (!found) {
        if (!at) {
            call.note(QStringLiteral(": ") + call.type + QStringLiteral(" needs `at` or `target_text`."));
            co_return;
        }
        c = *at;
    } else {
        if (found->empty()) co_return;
        const TextTarget& target = found->front();
        if (!sized) a.fontSize = std::max(std::min(a.fontSize, 0.95 * (target.box.height() - 8)), 14.0);
        const double f = a.fontSize;
        const QSizeF size = counter ? QSizeF(1.7 * f, 1.7 * f) : Annotation::stepPillSize(n, f);
        auto placing = beside(call, target, size, 0.4 * f, {"left", "right", "above", "below"});
        const QPointF q = co_await std::move(placing);
        c = QPointF(q.x() + size.width() / 2, q.y() + size.height() / 2);
    }
    if (std::abs(c.x()) > maxBadgePoint || std::abs(c.y()) > maxBadgePoint) {
        call.note(QStringLiteral(": the badge lies past \u00B11000000000 pixels and was left out."));
        co_return;
    }
    a.p1 = a.p2 = c;
    call.add(a);
    if (counter) call.model->setNextCounter(std::max(n + 1, call.model->nextCounter()));
    else call.model->setNextStep(std::max(n + 1, call.model->nextStep()));
}

QCoro::Task<> drawEmoji(Call& call) {
    Annotation a = call.styled(EditorTool::emoji, {}, {});
    a.text = call.op.string(QStringLiteral("emoji")).value_or(pointingRight);
    if (a.text.size() > maxTextLength) {
        call.note(QStringLiteral(": only the first %1 characters of `emoji` are drawn.").arg(maxTextLength));
        a.text.truncate(maxTextLength);
    }
    const std::optional<double> given = call.op.real(QStringLiteral("size"));
    if (given) {
        const double size = std::clamp(*given, 8.0, 2000.0);
        if (size != *given) call.note(QStringLiteral(": `size` is outside 8\u20132000; %1 is used.").arg(size));
        a.fontSize = size / 2;
    }
    const bool sized = given || call.op.real(QStringLiteral("font_size"));
    QSizeF size = Annotation::emojiSize(a.text, a.fontSize);
    // Without a size the emoji fits the found text.
    auto fit = [&](const TextTarget& target) {
        if (sized) return;
        a.fontSize = std::max(std::min(a.fontSize, 0.6 * (target.box.height() - 8)), 8.0);
        size = Annotation::emojiSize(a.text, a.fontSize);
    };
    auto placing = labelCorner(call, size, 6, {"left", "right", "above", "below"}, fit);
    const std::optional<QPointF> corner = co_await std::move(placing);
    if (!corner) co_return;
    const QPointF p = *corner;
    a.p1 = a.p2 = inside(p, size, call.model->imageSize());
    call.add(a);
}

} // namespace AnnotateActions
