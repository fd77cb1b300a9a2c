#include "Platform/SystemColors.h"

namespace SystemColors {
namespace {

enum class Name { red, orange, green, controlAccent };

struct Entry {
    Name name;
    QRgb rgb;
};

// Light appearance values.
constexpr Entry table[] = {
    {Name::red, 0xFFFF3B30},
    {Name::orange, 0xFFFF9500},
    {Name::green, 0xFF34C759},
    {Name::controlAccent, 0xFF007AFF},
};

QColor lookup(Name name) {
    for (const Entry& e : table)
        if (e.name == name) return QColor::fromRgba(e.rgb);
    return QColor(Qt::black);
}

} // namespace

QColor red() { return lookup(Name::red); }
QColor orange() { return lookup(Name::orange); }
QColor green() { return lookup(Name::green); }
QColor controlAccent() { return lookup(Name::controlAccent); }

} // namespace SystemColors
