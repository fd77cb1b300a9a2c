#pragma once
// Colours as #RRGGBBAA text, and the user's saved colours kept in the
// user-defaults store under "customColors" (an array of such strings, the
// most recently saved first).

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace ColorPalette {

// The user-defaults key of the palette.
inline constexpr const char* kStorageKey = "customColors";

// Whether two colours count as the same palette colour: their red, green
// and blue in sRGB each differ by less than 0.02; alpha is not compared.
// An invalid colour matches nothing.
bool colorsMatch(const QColor& a, const QColor& b);

// 6 (RGB) or 8 (RGBA) hex digits with an optional leading "#" and an
// optional "+" before the digits (which counts toward the length). Spaces
// and tabs around the text are ignored; line breaks are not. None for
// anything else.
std::optional<QColor> colorFromHex(const QString& text);
// "#RRGGBBAA", upper case, each sRGB component times 255 rounded (halves
// away from zero). An invalid colour is written as system red.
QString hex(const QColor& color);

// The stored palette in stored order; strings that do not parse are
// skipped; a value that is not an array of strings gives an empty palette.
QList<QColor> load();
// Replaces the stored palette.
void save(const QList<QColor>& colors);

} // namespace ColorPalette
