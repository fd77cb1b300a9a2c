#include "Agent/AgentColors.h"

#include "Editor/ColorPalette.h"

#include <cctype>

namespace AgentColors {

const std::map<QString, QColor>& named() {
    // The desktop palette's accent colours (light appearance).
    static const std::map<QString, QColor> table = [] {
        const QColor gray(142, 142, 147);
        return std::map<QString, QColor>{
            {QStringLiteral("red"), QColor(255, 59, 48)},     {QStringLiteral("orange"), QColor(255, 149, 0)},
            {QStringLiteral("yellow"), QColor(255, 204, 0)},  {QStringLiteral("green"), QColor(52, 199, 89)},
            {QStringLiteral("mint"), QColor(0, 199, 190)},    {QStringLiteral("teal"), QColor(48, 176, 199)},
            {QStringLiteral("cyan"), QColor(50, 173, 230)},   {QStringLiteral("blue"), QColor(0, 122, 255)},
            {QStringLiteral("indigo"), QColor(88, 86, 214)},  {QStringLiteral("purple"), QColor(175, 82, 222)},
            {QStringLiteral("pink"), QColor(255, 45, 85)},    {QStringLiteral("brown"), QColor(162, 132, 94)},
            {QStringLiteral("gray"), gray},                   {QStringLiteral("grey"), gray},
            {QStringLiteral("black"), QColor(0, 0, 0)},       {QStringLiteral("white"), QColor(255, 255, 255)},
        };
    }();
    return table;
}

std::optional<QColor> parse(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    qsizetype begin = 0, end = text->size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text->at(begin))) ++begin;
    while (end > begin && blank(text->at(end - 1))) --end;
    const QString key = text->mid(begin, end - begin).toLower();
    if (key.isEmpty()) return std::nullopt;
    const auto it = named().find(key);
    if (it != named().end()) return it->second;
    // Plain digits only: the palette's reader also takes a sign and blanks.
    const QStringView digits = QStringView(key).mid(key.startsWith(QLatin1Char('#')) ? 1 : 0);
    for (QChar c : digits)
        if (c.unicode() > 0x7f || !std::isxdigit(c.toLatin1())) return std::nullopt;
    return ColorPalette::colorFromHex(key);
}

} // namespace AgentColors
