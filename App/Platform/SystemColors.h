#pragma once
// The desktop's named colours that drawing code asks for by meaning ("the
// system red"), as sRGB colours. One table, so every part of the app paints
// the same red, orange and accent.

#include <QColor>

namespace SystemColors {

QColor red();           // #FF3B30
QColor orange();        // #FF9500
QColor yellow();        // #FFCC00
QColor green();         // #34C759
QColor teal();          // #30B0C7
QColor blue();          // #007AFF
QColor purple();        // #AF52DE
QColor pink();          // #FF2D55
QColor controlAccent(); // #007AFF

} // namespace SystemColors
