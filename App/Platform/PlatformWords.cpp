#include "Platform/PlatformWords.h"

#include <QRegularExpression>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Longer phrases come first so "System Settings" wins over "Settings" and
// "your Mac" over "Mac".
const std::vector<std::pair<QString, QString>>& wordTable() {
    static const std::vector<std::pair<QString, QString>> words = {
        // Whole sentences of the feature catalogue whose thing has another
        // shape here (or none: there is no shortcut runner or nearby sharing).
        {QStringLiteral("Icons and widgets covered, Finder untouched."),
         QStringLiteral("Icons and widgets covered, your windows untouched.")},
        {QStringLiteral("Keep, PDF, ZIP, AirDrop"), QStringLiteral("Keep, PDF, ZIP")},
        {QStringLiteral("Protect captures from cleanup, export a selection as one PDF or ZIP, or AirDrop it to your phone."),
         QStringLiteral("Protect captures from cleanup, or export a selection as one PDF or ZIP.")},
        {QStringLiteral("Captures, text and history live in your Library folder."),
         QStringLiteral("Captures, text and history live in your data folder.")},
        {QStringLiteral("Run your own shell command or Shortcut after each capture:"),
         QStringLiteral("Run your own shell command after each capture:")},
        {QStringLiteral("Raycast, Alfred, Shortcuts and scripts can"),
         QStringLiteral("Launchers, desktop shortcuts and scripts can")},
        {QStringLiteral("Share menu, Services, Finder \u201COpen With\u201D and the clipboard all open straight in the editor."),
         QStringLiteral("\u201COpen With\u201D, the launcher action and the clipboard all open straight in the editor.")},
        // Notes: there is no notes application to hand text to, so the text
        // becomes a file and the words say so.
        {QStringLiteral("Save to Notes"), QStringLiteral("Save as Text")},
        {QStringLiteral("Notes not allowed. Saved as %1 instead"), QStringLiteral("Saved as %1")},
        {QStringLiteral("Save the text as a new Apple Notes note."),
         QStringLiteral("Save the text as a .txt file in the save folder.")},
        {QStringLiteral("copies the text or saves it to Apple Notes."),
         QStringLiteral("copies the text or saves it as a .txt file.")},
        // Whole sentences that would stay untrue with their words replaced.
        {QStringLiteral("Menu bar icon"), QStringLiteral("Tray icon")},
        // A tray icon has no text beside it, and the tray tab's picture is
        // a likeness of a panel, not this desktop's own.
        {QStringLiteral("Elapsed time beside the icon, so you always know you're live."),
         QStringLiteral("Elapsed time in the icon's tooltip, so you always know you're live.")},
        {QStringLiteral("Exactly as it will look"), QStringLiteral("Your tray icon and its menu")},
        // A mouse has no sideways swipe: the thumbnail's own close button is the way.
        {QStringLiteral("Swipe it sideways to dismiss it yourself."),
         QStringLiteral("Hover it and click \u2715 to dismiss it yourself (or swipe it sideways on a touchpad).")},
        {QStringLiteral("Menu contents"), QStringLiteral("Tray contents")},
        {QStringLiteral("macOS asks once; you stay in control"),
         QStringLiteral("Framelux checks what this desktop provides")},
        {QStringLiteral("macOS asks you once"), QStringLiteral("Framelux checks what this desktop provides")},
        {QStringLiteral(" lives in your menu bar. Use these from any app, or click the icon at the top of the screen."),
         QStringLiteral(" lives in your tray. Use these from any app, or click its icon in the panel.")},
        {QStringLiteral("See this tour again from Help, Welcome Tour, or Settings, General"),
         QStringLiteral("See this tour again from Settings, General")},
        {QStringLiteral("System Settings"), QStringLiteral("Settings")},
        {QStringLiteral("System Preferences"), QStringLiteral("Settings")},
        {QStringLiteral("Apple Notes"), QStringLiteral("Notes")},
        {QStringLiteral("Apple Vision"), QStringLiteral("built-in text recognition")},
        {QStringLiteral("Apple's on-device subject lifting"), QStringLiteral("on-device subject detection")},
        {QStringLiteral("Apple speech recognition"), QStringLiteral("on-device speech recognition")},
        {QStringLiteral("Show in Finder"), QStringLiteral("Show in Files")},
        {QStringLiteral("Reveal in Finder"), QStringLiteral("Show in Files")},
        {QStringLiteral("Finder"), QStringLiteral("Files")},
        // A version floor that means nothing here.
        {QStringLiteral(" (macOS 15+)"), QString()},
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
        {QStringLiteral("AirDrop\u2026"), QStringLiteral("Send to Device\u2026")}, // KDE Connect's devices
        {QStringLiteral("AirDrop"), QStringLiteral("nearby sharing")},
        {QStringLiteral("Retina"), QStringLiteral("HiDPI")},
        {QStringLiteral("Safari"), QStringLiteral("Firefox")},
        {QStringLiteral("Shortcuts app"), QStringLiteral("automation")},
        {QStringLiteral("\u21A9"), QStringLiteral("Enter")}, // the Return key's glyph
        {QStringLiteral("\u232B"), QStringLiteral("Backspace")}, // the Delete key's glyph
        // A click with a modifier held reads as one action.
        {QStringLiteral("Alt click"), QStringLiteral("Alt+click")},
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
    for (const auto& [mac, linux] : wordTable())
        if (mac == word) return linux;
    return word;
}

QString platformText(const QString& text) {
    QString out = modifierNames(text);
    for (const auto& [mac, linux] : wordTable()) {
        if (!out.contains(mac)) continue;
        // Whole words: a boundary is asked for only at an end that is a
        // letter ("Mac" not in "Macro"; a sentence may end in a full stop).
        const bool front = mac.front().isLetterOrNumber(), back = mac.back().isLetterOrNumber();
        if (!front && !back) {
            out.replace(mac, linux);
            continue;
        }
        const QRegularExpression re(QStringLiteral("%1%2%3")
                                        .arg(front ? QStringLiteral("\\b") : QString(),
                                             QRegularExpression::escape(mac),
                                             back ? QStringLiteral("\\b") : QString()));
        out.replace(re, linux);
    }
    return out;
}
