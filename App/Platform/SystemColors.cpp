#include "Platform/SystemColors.h"

namespace SystemColors {
namespace {

enum class Name { red, orange, yellow, green, teal, blue, purple, pink, controlAccent };

struct ColorEntry {
    Name name;
    QRgb rgb;
};

// Light appearance values.
constexpr ColorEntry kColors[] = {
    {Name::red, 0xFFFF3B30},
    {Name::orange, 0xFFFF9500},
    {Name::yellow, 0xFFFFCC00},
    {Name::green, 0xFF34C759},
    {Name::teal, 0xFF30B0C7},
    {Name::blue, 0xFF007AFF},
    {Name::purple, 0xFFAF52DE},
    {Name::pink, 0xFFFF2D55},
    {Name::controlAccent, 0xFF007AFF},
};

QColor lookup(Name name) {
    for (const ColorEntry& e : kColors)
        if (e.name == name) return QColor::fromRgba(e.rgb);
    return QColor(Qt::black);
}

} // namespace

QColor red() { return lookup(Name::red); }
QColor orange() { return lookup(Name::orange); }
QColor yellow() { return lookup(Name::yellow); }
QColor green() { return lookup(Name::green); }
QColor teal() { return lookup(Name::teal); }
QColor blue() { return lookup(Name::blue); }
QColor purple() { return lookup(Name::purple); }
QColor pink() { return lookup(Name::pink); }
QColor controlAccent() { return lookup(Name::controlAccent); }

} // namespace SystemColors
