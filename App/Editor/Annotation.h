#pragma once
// One object drawn over an edited image: an arrow, a shape, a stroke, a
// text, an emoji, a numbered badge, a redaction, a spotlight or a highlight.
// A plain value: copies are independent, an edit replaces the element in the
// model's list, and `id` is its identity across edits, undo and redo.
//
// Coordinates and lengths are pixels of the edited image, origin at its
// top-left corner, y down. Padding around the image is not part of this
// space: renderers translate by the padding before drawing annotations.

#include "Editor/EditorTool.h"
#include "Formats/PropertyList.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <optional>

struct Annotation {
    QUuid id = QUuid::createUuid();
    EditorTool tool = EditorTool::arrow;
    QPointF p1;              // meaning per tool: start, corner or anchor
    QPointF p2;              // end or opposite corner
    QList<QPointF> points;   // the stroke of a freehand annotation
    QString text;            // a text annotation's text; an emoji annotation's emoji
    qint64 number = 1;       // counter and step badges
    QColor color;            // sRGB; system red by default
    bool brandGradient = false;
    BlurStyle blurStyle = BlurStyle::pixelate;
    double lineWidth = 4;    // also widens bounds()
    double fontSize = 28;    // text, and the size of emoji and badges
    std::optional<QString> fontName; // PostScript name; none: bold system font
    TextStyle textStyle = TextStyle::plain;
    double opacity = 1;
    bool shadow = true;

    Annotation(); // an arrow at the origin, every other field at its default
    Annotation(EditorTool tool, QPointF p1, QPointF p2);
    Annotation(EditorTool tool, QPointF p1, QPointF p2, QColor color);

    // The image-space rectangle the annotation occupies: hit-testing, the
    // selection indicator and gradient fills use it.
    QRectF bounds() const;
    // Moves p1, p2 and every point of the stroke; nothing else changes.
    void translate(double dx, double dy);

    // The box of a text annotation's glyphs (an empty text measures as one
    // space), in the named font or the bold system font, padded by 4 x 2.
    static QSizeF textSize(const QString& text, double fontSize, const std::optional<QString>& fontName);
    // The box of an emoji (U+1F642 when empty) in the system font at twice
    // the size.
    static QSizeF emojiSize(const QString& text, double fontSize);
    // The pill of a step badge showing "Step <number>".
    static QSizeF stepPillSize(qint64 number, double fontSize);

    // The coded form: a dictionary keyed by field name, stored in project
    // documents. decoded() throws PlistDecodeError when "tool", "p1" or "p2"
    // is missing, a value has the wrong kind, an enum string names no case
    // or the id is not a UUID; absent optional keys take the defaults.
    PlistValue encoded() const;
    static Annotation decoded(const PlistValue& value);
};
