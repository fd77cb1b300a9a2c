#pragma once
// The seven glyphs the tray icon can wear, drawn one way for the tray and
// for the settings tiles, so a tile shows exactly what the tray will: the
// product mark, or the bundled symbol of the choice (the desktop's icon
// theme would draw most of them as the same camera).

#include "Settings/SettingEnums.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <optional>

class QPainter;

namespace MenuBarIconGlyph {

// Draws the glyph centred in the square `rect`, in `color`; none draws the
// product mark (also for a stored value that names no glyph).
void draw(QPainter& painter, const QRectF& rect, std::optional<MenuBarIcon> icon, const QColor& color);

// The glyph on a transparent square of `size` points at `devicePixelRatio`.
// With an outline colour every line gets a rim of it, so the glyph reads on
// light and dark panels alike.
QImage image(std::optional<MenuBarIcon> icon, int size, const QColor& color, double devicePixelRatio = 1.0,
             const std::optional<QColor>& outline = std::nullopt);

} // namespace MenuBarIconGlyph
