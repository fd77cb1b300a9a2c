#pragma once
// Named symbols ("checkmark", "doc.on.doc", "printer", ...) as icons. One
// table maps each name to a freedesktop icon name; the desktop's icon theme
// answers when it has that icon, else a drawing bundled with the program
// does, so every known symbol always draws.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

namespace SystemSymbols {

// Every symbol name the table knows.
QStringList names();
// The freedesktop icon name standing for a symbol; empty for an unknown one.
QString themeName(const QString& symbol);
// The symbol (themed, else bundled) drawn in the application palette's
// button text colour at paint time, so it follows a light or dark palette
// (the disabled colour when the button is disabled); a null icon for an
// unknown symbol.
QIcon icon(const QString& symbol);
// The symbol drawn in one fixed colour, for buttons with a fill of their own.
QIcon icon(const QString& symbol, const QColor& color);
// The symbol's shape filled with one colour, pixelSize pixels square, at a
// device pixel ratio (the image's size is pixelSize × dpr). Null for an
// unknown symbol.
QImage tinted(const QString& symbol, int pixelSize, const QColor& color, qreal dpr = 1.0);
// Only the bundled drawings, never the theme (for tests and pixel-stable output).
void setUseTheme(bool useTheme);

} // namespace SystemSymbols
