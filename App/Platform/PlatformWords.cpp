#include "Platform/PlatformWords.h"

#include <QRegularExpression>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Longer phrases come first so "System Settings" wins over "Settings" and
// "your Mac" over "Mac".
const std::vector<std::pair<QString, QString>>& table() {
    static const std::vector<std::pair<QString, QString>> words = {
        {QStringLiteral("System Settings"), QStringLiteral("Settings")},
        {QStringLiteral("System Preferences"), QStringLiteral("Settings")},
        {QStringLiteral("Apple Notes"), QStringLiteral("Notes")},
        {QStringLiteral("Apple Vision"), QStringLiteral("built-in text recognition")},
        {QStringLiteral("Apple's on-device subject lifting"), QStringLiteral("on-device subject detection")},
        {QStringLiteral("Show in Finder"), QStringLiteral("Show in Files")},
        {QStringLiteral("Reveal in Finder"), QStringLiteral("Show in Files")},
        {QStringLiteral("Finder"), QStringLiteral("Files")},
        {QStringLiteral("macOS"), QStringLiteral("Linux")},
        {QStringLiteral("this Mac"), QStringLiteral("this computer")},
        {QStringLiteral("This Mac"), QStringLiteral("This computer")},
        {QStringLiteral("your Mac"), QStringLiteral("your computer")},
        {QStringLiteral("Your Mac"), QStringLiteral("Your Computer")},
        {QStringLiteral("the Mac's"), QStringLiteral("the computer's")},
        {QStringLiteral("Mac"), QStringLiteral("this computer")},
        {QStringLiteral("Menu Bar"), QStringLiteral("Tray")},
        {QStringLiteral("menu bar"), QStringLiteral("tray")},
        {QStringLiteral("Dock"), QStringLiteral("taskbar")},
        {QStringLiteral("in Terminal"), QStringLiteral("in a terminal")},
        {QStringLiteral("AirDrop"), QStringLiteral("nearby sharing")},
        {QStringLiteral("Retina"), QStringLiteral("HiDPI")},
        {QStringLiteral("Safari"), QStringLiteral("Firefox")},
        {QStringLiteral("Shortcuts app"), QStringLiteral("automation")},
        {QStringLiteral("\u21A9"), QStringLiteral("Enter")}, // the Return key's glyph
        {QStringLiteral("\u232B"), QStringLiteral("Backspace")}, // the Delete key's glyph
    };
    return words;
}

// The modifier glyphs and their key names. Before a key ("⌘F") a glyph
// becomes the name and a plus; before a space, hyphen, comma or the end
// ("⌥-scroll", "Hold ⇧ while") it is the bare name.
const std::vector<std::pair<QChar, QString>>& modifiers() {
    static const std::vector<std::pair<QChar, QString>> keys = {
        {QChar(0x2318), QStringLiteral("Ctrl")},
        {QChar(0x2325), QStringLiteral("Alt")},
        {QChar(0x2303), QStringLiteral("Super")},
        {QChar(0x21E7), QStringLiteral("Shift")},
    };
    return keys;
}

QString modifierNames(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const auto it = std::find_if(modifiers().begin(), modifiers().end(), [c](const auto& m) { return m.first == c; });
        if (it == modifiers().end()) {
            out += c;
            continue;
        }
        out += it->second;
        const bool bare = i + 1 == text.size() || text[i + 1] == u' ' || text[i + 1] == u'-' || text[i + 1] == u',';
        if (!bare) out += u'+';
    }
    return out;
}

} // namespace

QString platformWord(const QString& word) {
    for (const auto& [mac, linux] : table())
        if (mac == word) return linux;
    return word;
}

QString platformText(const QString& text) {
    QString out = modifierNames(text);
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
