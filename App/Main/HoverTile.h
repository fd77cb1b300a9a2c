#pragma once
// The glass tile with a gradient icon that home's capture tiles and the
// explore page's feature cards share: material fill, a tint through the
// colours, a rim from white at the top, and the icon turning and growing
// while hovered.

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

class QPainter;

struct HoverTileLook {
    double radius, padding, icon; // corner radius, icon inset and side
    double tint, tintHover;       // tint opacity at rest, and added at full hover
    double rim;                   // top rim opacity at rest (+20 % at full hover)
    double turn;                  // degrees the icon turns at full hover
};

// hover: 0 at rest, 1 hovered (a spring may overshoot a little).
void paintHoverTile(QPainter& p, const QRect& rect, const HoverTileLook& look, const QString& symbol,
                    const QList<QColor>& colors, double hover);
