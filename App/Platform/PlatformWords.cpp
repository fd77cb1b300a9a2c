#include "Platform/PlatformWords.h"

#include <QRegularExpression>
#include <utility>
#include <vector>

namespace {

// Longer phrases come first so "System Settings" wins over "Settings".
const std::vector<std::pair<QString, QString>>& table() {
    static const std::vector<std::pair<QString, QString>> words = {
        {QStringLiteral("System Settings"), QStringLiteral("Settings")},
        {QStringLiteral("System Preferences"), QStringLiteral("Settings")},
        {QStringLiteral("Apple Notes"), QStringLiteral("Notes")},
        {QStringLiteral("Apple Vision"), QStringLiteral("built-in text recognition")},
        {QStringLiteral("Show in Finder"), QStringLiteral("Show in Files")},
        {QStringLiteral("Reveal in Finder"), QStringLiteral("Show in Files")},
        {QStringLiteral("Finder"), QStringLiteral("Files")},
        {QStringLiteral("macOS"), QStringLiteral("Linux")},
        {QStringLiteral("this Mac"), QStringLiteral("this computer")},
        {QStringLiteral("Mac"), QStringLiteral("this computer")},
        {QStringLiteral("Dock"), QStringLiteral("taskbar")},
        {QStringLiteral("in Terminal"), QStringLiteral("in a terminal")},
        {QStringLiteral("AirDrop"), QStringLiteral("nearby sharing")},
        {QStringLiteral("Retina"), QStringLiteral("HiDPI")},
        {QStringLiteral("Safari"), QStringLiteral("Firefox")},
        {QStringLiteral("Shortcuts app"), QStringLiteral("automation")},
        {QStringLiteral("\u2318"), QStringLiteral("Ctrl+")},
        {QStringLiteral("\u2325"), QStringLiteral("Alt+")},
        {QStringLiteral("\u2303"), QStringLiteral("Super+")},
        {QStringLiteral("\u21E7"), QStringLiteral("Shift+")},
    };
    return words;
}

} // namespace

QString platformWord(const QString& word) {
    for (const auto& [mac, linux] : table())
        if (mac == word) return linux;
    return word;
}

QString platformText(const QString& text) {
    QString out = text;
    for (const auto& [mac, linux] : table()) {
        if (!out.contains(mac)) continue;
        if (mac.front().isLetter()) {
            const QRegularExpression re(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(mac)));
            out.replace(re, linux);
        } else {
            out.replace(mac, linux);
        }
    }
    return out;
}
