#include "Editor/ColorPalette.h"

#include "Platform/Defaults.h"
#include "Platform/SystemColors.h"

#include <QStringList>
#include <QVariantList>
#include <cmath>

namespace ColorPalette {
namespace {

const QString kKey = QLatin1String(kStorageKey);

bool isHexBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

int hexDigit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

int component255(float f) {
    if (!std::isfinite(f)) return 0;
    return int(std::clamp(std::lround(double(f) * 255.0), 0L, 255L));
}

} // namespace

bool colorsMatch(const QColor& a, const QColor& b) {
    if (!a.isValid() || !b.isValid()) return false;
    // Extended sRGB keeps components outside 0...1 instead of clipping them.
    const QColor x = a.toExtendedRgb(), y = b.toExtendedRgb();
    return std::abs(x.redF() - y.redF()) < 0.02f && std::abs(x.greenF() - y.greenF()) < 0.02f &&
           std::abs(x.blueF() - y.blueF()) < 0.02f;
}

std::optional<QColor> colorFromHex(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isHexBlank(text.at(begin))) ++begin;
    while (end > begin && isHexBlank(text.at(end - 1))) --end;
    QStringView s = QStringView(text).mid(begin, end - begin);
    if (s.startsWith(QLatin1Char('#'))) s = s.mid(1);
    if (s.size() != 6 && s.size() != 8) return std::nullopt;
    const bool rgba = s.size() == 8;
    QStringView digits = s.startsWith(QLatin1Char('+')) ? s.mid(1) : s;
    if (digits.isEmpty()) return std::nullopt;
    quint64 value = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + quint64(d);
    }
    const auto byte = [&](int shift) { return int((value >> shift) & 0xFF); };
    if (rgba) return QColor(byte(24), byte(16), byte(8), byte(0));
    return QColor(byte(16), byte(8), byte(0), 255);
}

QString hex(const QColor& color) {
    QColor c = color.isValid() ? color : SystemColors::red();
    if (c.spec() != QColor::Rgb && c.spec() != QColor::ExtendedRgb) c = c.toRgb();
    return QString::asprintf("#%02X%02X%02X%02X", component255(c.redF()), component255(c.greenF()),
                             component255(c.blueF()), component255(c.alphaF()));
}

QList<QColor> load() {
    const QVariant stored = Defaults::shared().object(kKey);
    QStringList strings;
    if (stored.typeId() == QMetaType::QStringList) {
        strings = stored.toStringList();
    } else if (stored.typeId() == QMetaType::QVariantList) {
        for (const QVariant& v : stored.toList()) {
            if (v.typeId() != QMetaType::QString) return {};
            strings << v.toString();
        }
    } else {
        return {};
    }
    QList<QColor> out;
    for (const QString& s : strings)
        if (const auto c = colorFromHex(s)) out << *c;
    return out;
}

void save(const QList<QColor>& colors) {
    QVariantList strings;
    for (const QColor& c : colors) strings << hex(c);
    Defaults::shared().set(kKey, strings);
}

} // namespace ColorPalette
