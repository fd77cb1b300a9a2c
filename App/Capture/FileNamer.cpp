#include "Capture/FileNamer.h"
#include "AppInfo.h"
#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "Settings/Prefs.h"

#include <QLocale>

namespace FileNamer {
namespace {

const QString kUnsafe = QStringLiteral("/:\\?%*|\"<>\n\t");

QString trimSpacesAndTabs(const QString& s) {
    qsizetype b = 0, e = s.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

QString formatDate(const QDateTime& date) { return QLocale::c().toString(date.toLocalTime(), u"yyyy-MM-dd"); }
QString formatTime(const QDateTime& date) { return QLocale::c().toString(date.toLocalTime(), u"HH.mm.ss"); }

QString defaultName(const QDateTime& date) {
    return AppInfo::name + QStringLiteral(" ") + formatDate(date) + QStringLiteral(" at ") + formatTime(date);
}

// One left-to-right pass: each pair of spaces becomes one space.
QString collapseSpacePairs(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s[i] == u' ' && i + 1 < s.size() && s[i + 1] == u' ') ++i;
    }
    return out;
}

// The name lands in a real folder: whatever the template, the app or an
// explicit name carry, it must stay one plain file of that folder.
QString makeSafeStem(const QString& stem) {
    QString out;
    out.reserve(stem.size());
    for (QChar c : stem) out += (c == u'/' || c.unicode() < 0x20 || c.unicode() == 0x7f) ? QChar(u'-') : c;
    qsizetype lead = 0;
    while (lead < out.size() && out[lead] == u'.') ++lead;
    return out.mid(lead);
}

// Cuts text to at most maxBytes of UTF-8 without splitting a character.
QString capBytes(const QString& text, int maxBytes) {
    if (text.toUtf8().size() <= maxBytes) return text;
    QString out;
    int used = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString ch = text.mid(i, len);
        const int bytes = int(ch.toUtf8().size());
        if (used + bytes > maxBytes) break;
        out += ch;
        used += bytes;
        i += len;
    }
    return out;
}

QString assemble(QString stem, const QString& suffix, const QString& ext, const QDateTime& date) {
    stem = makeSafeStem(stem);
    if (stem.isEmpty()) stem = defaultName(date);
    const int room = maxNameBytes - int(ext.toUtf8().size()) - 1 - int(suffix.toUtf8().size());
    return capBytes(stem, qMax(room, 1)) + suffix + QStringLiteral(".") + ext;
}

} // namespace

QString sanitize(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (kUnsafe.contains(c)) c = u'-';
    return trimSpacesAndTabs(out);
}

QString filename(const QString& ext, const QDateTime& date, const CaptureContext& context, double scale) {
    return filename(Prefs::filenameTemplate(), ext, date, context, scale);
}

QString filename(const QString& nameTemplate, const QString& ext, const QDateTime& date, const CaptureContext& context,
                 double scale) {
    if (context.explicitName && !context.explicitName->isEmpty())
        return assemble(*context.explicitName, QString(), ext, date);

    QString name = nameTemplate;
    name.replace(QStringLiteral("{date}"), formatDate(date));
    name.replace(QStringLiteral("{time}"), formatTime(date));
    name.replace(QStringLiteral("{app}"), context.appName ? sanitize(*context.appName) : QString());
    name.replace(QStringLiteral("{window}"), context.windowTitle ? sanitize(*context.windowTitle) : QString());
    if (name.contains(QStringLiteral("{counter}"))) {
        const qint64 value =
            context.counter ? *context.counter : qMax<qint64>(Defaults::shared().integer(QStringLiteral("captureCounter")), 1);
        name.replace(QStringLiteral("{counter}"), QString::number(value));
    }
    name = trimSpacesAndTabs(collapseSpacePairs(name));
    if (name.isEmpty()) name = defaultName(date);

    QString suffix;
    if (Defaults::shared().boolean(QStringLiteral("retinaSuffix")) && scale > 1.5 && !name.endsWith(QStringLiteral("@2x")))
        suffix = QStringLiteral("@2x");
    return assemble(name, suffix, ext, date);
}

QCoro::Task<std::optional<QString>> askForName(QString defaultName) {
    // Only the last extension goes: "Framelux 2025-03-03 at 14.05.09.png"
    // keeps the dots of its time.
    QString shown = defaultName;
    const qsizetype dot = shown.lastIndexOf(u'.');
    if (dot > 0 && dot < shown.size() - 1 && !shown.mid(dot).contains(u'/')) shown.truncate(dot);

    AlertRequest request;
    request.message = QStringLiteral("Name this capture");
    request.informative = QStringLiteral("It is saved to your ") + AppInfo::name + QStringLiteral(" folder.");
    request.buttons = {QStringLiteral("Save"), QStringLiteral("Cancel")};
    request.textField = shown;
    const AlertAnswer answer = co_await AlertPresenter::current().present(request);
    if (answer.button != 0) co_return std::nullopt;
    const QString text = answer.text.trimmed();
    if (text.isEmpty()) co_return std::nullopt;
    co_return sanitize(text);
}

} // namespace FileNamer
