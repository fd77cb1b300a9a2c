#include "Editor/Annotation.h"

#include "Editor/FontChoices.h"
#include "Platform/SystemColors.h"

#include <algorithm>

namespace {

QRectF spanOf(QPointF a, QPointF b) {
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

QRectF grown(const QRectF& r, double by) { return r.adjusted(-by, -by, by, by); }

PlistValue pointValue(QPointF p) { return PlistValue::Array{p.x(), p.y()}; }

QPointF pointFrom(const PlistValue& v, const PlistReader& reader, const QString& key) {
    const PlistValue::Array* a = v.array();
    if (!a || a->size() != 2) reader.fail(key, QStringLiteral("expected a point [x, y]"));
    const auto x = (*a)[0].real();
    const auto y = (*a)[1].real();
    if (!x || !y) reader.fail(key, QStringLiteral("expected a point of two reals"));
    return {*x, *y};
}

// Upper-case canonical form; read in either case, only the 36-character form.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> uuidFrom(const QString& text) {
    if (text.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000")) return std::nullopt;
    return id;
}

template <typename E>
E enumFrom(const PlistReader& reader, const QString& key, E fallback) {
    const auto raw = reader.optString(key);
    if (!raw) return fallback;
    const auto value = fromRaw<E>(*raw);
    if (!value) reader.fail(key, QStringLiteral("unknown value \"%1\"").arg(*raw));
    return *value;
}

} // namespace

Annotation::Annotation() : color(SystemColors::red()) {}

Annotation::Annotation(EditorTool tool_, QPointF p1_, QPointF p2_)
    : tool(tool_), p1(p1_), p2(p2_), color(SystemColors::red()) {}

Annotation::Annotation(EditorTool tool_, QPointF p1_, QPointF p2_, QColor color_)
    : tool(tool_), p1(p1_), p2(p2_), color(std::move(color_)) {}

QRectF Annotation::bounds() const {
    switch (tool) {
    case EditorTool::text: {
        double padX = 0, padY = 0;
        if (textStyle == TextStyle::filled) padX = 0.42 * fontSize, padY = 0.22 * fontSize;
        if (textStyle == TextStyle::outlined) padX = 0.12 * fontSize, padY = 0.08 * fontSize;
        const QSizeF s = textSize(text, fontSize, fontName);
        return {p1.x() - padX, p1.y() - padY, s.width() + 2 * padX, s.height() + 2 * padY};
    }
    case EditorTool::emoji: return {p1, emojiSize(text, fontSize)};
    case EditorTool::counter: {
        const double d = 1.7 * fontSize;
        return {p1.x() - d / 2, p1.y() - d / 2, d, d};
    }
    case EditorTool::step: {
        const QSizeF s = stepPillSize(number, fontSize);
        return {p1.x() - s.width() / 2, p1.y() - s.height() / 2, s.width(), s.height()};
    }
    case EditorTool::freehand:
        if (points.isEmpty()) return spanOf(p1, p2);
        {
            double minX = points[0].x(), maxX = minX, minY = points[0].y(), maxY = minY;
            for (const QPointF& p : points) {
                minX = std::min(minX, p.x()), maxX = std::max(maxX, p.x());
                minY = std::min(minY, p.y()), maxY = std::max(maxY, p.y());
            }
            return grown(QRectF(QPointF(minX, minY), QPointF(maxX, maxY)), lineWidth);
        }
    default: return grown(spanOf(p1, p2), lineWidth);
    }
}

void Annotation::translate(double dx, double dy) {
    const QPointF d(dx, dy);
    p1 += d;
    p2 += d;
    for (QPointF& p : points) p += d;
}

QSizeF Annotation::textSize(const QString& text, double fontSize, const std::optional<QString>& fontName) {
    const QSizeF s = FontChoices::measure(text.isEmpty() ? QStringLiteral(" ") : text,
                                          FontChoices::font(fontName, fontSize));
    return {s.width() + 4, s.height() + 2};
}

QSizeF Annotation::emojiSize(const QString& text, double fontSize) {
    return FontChoices::measure(text.isEmpty() ? QStringLiteral("\U0001F642") : text,
                                FontChoices::emojiFont(2 * fontSize));
}

QSizeF Annotation::stepPillSize(qint64 number, double fontSize) {
    const QSizeF s = FontChoices::measure(QStringLiteral("Step %1").arg(number),
                                          FontChoices::boldSystemFont(0.85 * fontSize));
    return {s.width() + 1.2 * fontSize, s.height() + 0.55 * fontSize};
}

PlistValue Annotation::encoded() const {
    // sRGB components; a colour without an sRGB form is written as red.
    QColor c = color.isValid() ? color : SystemColors::red();
    if (c.spec() != QColor::Rgb && c.spec() != QColor::ExtendedRgb) c = c.toRgb();
    PlistValue::Array pts;
    pts.reserve(size_t(points.size()));
    for (const QPointF& p : points) pts.push_back(pointValue(p));

    PlistValue v;
    v.insert(QStringLiteral("id"), uuidText(id));
    v.insert(QStringLiteral("tool"), toRaw(tool));
    v.insert(QStringLiteral("p1"), pointValue(p1));
    v.insert(QStringLiteral("p2"), pointValue(p2));
    v.insert(QStringLiteral("points"), std::move(pts));
    v.insert(QStringLiteral("text"), text);
    v.insert(QStringLiteral("number"), number);
    PlistValue rgba;
    rgba.insert(QStringLiteral("r"), double(c.redF()));
    rgba.insert(QStringLiteral("g"), double(c.greenF()));
    rgba.insert(QStringLiteral("b"), double(c.blueF()));
    rgba.insert(QStringLiteral("a"), double(c.alphaF()));
    v.insert(QStringLiteral("color"), std::move(rgba));
    v.insert(QStringLiteral("brandGradient"), brandGradient);
    v.insert(QStringLiteral("blurStyle"), toRaw(blurStyle));
    v.insert(QStringLiteral("lineWidth"), lineWidth);
    v.insert(QStringLiteral("fontSize"), fontSize);
    if (fontName) v.insert(QStringLiteral("fontName"), *fontName);
    v.insert(QStringLiteral("textStyle"), toRaw(textStyle));
    v.insert(QStringLiteral("opacity"), opacity);
    v.insert(QStringLiteral("shadow"), shadow);
    return v;
}

Annotation Annotation::decoded(const PlistValue& value) {
    const PlistReader r(value, QStringLiteral("annotation"));
    Annotation a;
    if (const auto id = r.optString(QStringLiteral("id"))) {
        const auto parsed = uuidFrom(*id);
        if (!parsed) r.fail(QStringLiteral("id"), QStringLiteral("not a UUID"));
        a.id = *parsed;
    }
    const QString toolRaw = r.string(QStringLiteral("tool"));
    const auto tool = fromRaw<EditorTool>(toolRaw);
    if (!tool) r.fail(QStringLiteral("tool"), QStringLiteral("unknown value \"%1\"").arg(toolRaw));
    a.tool = *tool;
    a.p1 = pointFrom(r.required(QStringLiteral("p1")), r, QStringLiteral("p1"));
    a.p2 = pointFrom(r.required(QStringLiteral("p2")), r, QStringLiteral("p2"));
    if (const PlistValue::Array* pts = r.optArray(QStringLiteral("points"))) {
        a.points.reserve(qsizetype(pts->size()));
        for (const PlistValue& p : *pts) a.points.push_back(pointFrom(p, r, QStringLiteral("points")));
    }
    a.text = r.optString(QStringLiteral("text")).value_or(QString());
    a.number = r.optInteger(QStringLiteral("number")).value_or(1);
    if (r.has(QStringLiteral("color"))) {
        const PlistReader c(r.required(QStringLiteral("color")), QStringLiteral("annotation.color"));
        a.color = QColor::fromRgbF(float(c.real(QStringLiteral("r"))), float(c.real(QStringLiteral("g"))),
                                   float(c.real(QStringLiteral("b"))), float(c.real(QStringLiteral("a"))));
    }
    a.brandGradient = r.optBoolean(QStringLiteral("brandGradient")).value_or(false);
    a.blurStyle = enumFrom(r, QStringLiteral("blurStyle"), BlurStyle::pixelate);
    a.lineWidth = r.optReal(QStringLiteral("lineWidth")).value_or(4);
    a.fontSize = r.optReal(QStringLiteral("fontSize")).value_or(28);
    a.fontName = r.optString(QStringLiteral("fontName"));
    a.textStyle = enumFrom(r, QStringLiteral("textStyle"), TextStyle::plain);
    a.opacity = r.optReal(QStringLiteral("opacity")).value_or(1);
    a.shadow = r.optBoolean(QStringLiteral("shadow")).value_or(true);
    return a;
}
