#include "Shell/URLCommands.h"

#include "Platform/Task.h"

#include "Capture/CaptureCoordinator.h"
#include "Main/MainWindowController.h"
#include "Shell/ClipboardOpener.h"
#include "Shell/Toast.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

using QueryItem = std::pair<QString, std::optional<QString>>; // no value: written without "="
using Parameters = std::map<QString, QString>;

struct Link {
    QString scheme;
    QString word; // lower case
    std::vector<QueryItem> items;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding that keeps a "%" not followed by two hex digits as written.
QString decode(const QString& text) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            out += char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return QString::fromUtf8(out);
}

// Splits "scheme:[//host]path[?query][#fragment]" by hand, so that a link
// QUrl would reject still yields its word (for the unknown-command toast).
std::optional<Link> parse(const QString& text) {
    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    const auto m = schemeRe.match(text);
    if (!m.hasMatch()) return std::nullopt;
    Link link;
    link.scheme = m.captured(1).toLower();
    QString rest = text.mid(m.capturedLength());
    if (const int hash = rest.indexOf(QLatin1Char('#')); hash >= 0) rest.truncate(hash);
    QString query;
    if (const int q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    QString host, path = rest;
    if (rest.startsWith(QLatin1String("//"))) {
        const int slash = rest.indexOf(QLatin1Char('/'), 2);
        host = slash < 0 ? rest.mid(2) : rest.mid(2, slash - 2);
        path = slash < 0 ? QString() : rest.mid(slash);
        if (const int at = host.lastIndexOf(QLatin1Char('@')); at >= 0) host = host.mid(at + 1);
        if (const int colon = host.indexOf(QLatin1Char(':')); colon >= 0) host.truncate(colon);
    }
    QString word = decode(host);
    if (word.isEmpty()) {
        word = decode(path);
        while (word.startsWith(QLatin1Char('/'))) word.remove(0, 1);
        while (word.endsWith(QLatin1Char('/'))) word.chop(1);
    }
    link.word = word.toLower();
    if (!query.isEmpty()) {
        for (const QString& chunk : query.split(QLatin1Char('&'))) {
            const int eq = chunk.indexOf(QLatin1Char('='));
            if (eq < 0) link.items.emplace_back(decode(chunk), std::nullopt);
            else link.items.emplace_back(decode(chunk.left(eq)), decode(chunk.mid(eq + 1)));
        }
    }
    return link;
}

// Names in lower case; a later item replaces an earlier one, and an item
// without "=" removes it.
Parameters queryItems(const Link& link) {
    Parameters params;
    for (const auto& [name, value] : link.items) {
        if (value) params[name.toLower()] = *value;
        else params.erase(name.toLower());
    }
    return params;
}

std::optional<QString> value(const Parameters& p, const char* name) {
    const auto it = p.find(QString::fromLatin1(name));
    if (it == p.end()) return std::nullopt;
    return it->second;
}

// A number written as the whole value. NaN and infinities make no
// rectangle, so they count as not parsing.
std::optional<double> number(const Parameters& p, const char* name) {
    const auto v = value(p, name);
    if (!v || v->isEmpty() || v->trimmed() != *v) return std::nullopt;
    bool ok = false;
    const double d = v->toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<quint32> displayID(const Parameters& p) {
    static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]+$"));
    const auto v = value(p, "display");
    if (!v || !digits.match(*v).hasMatch()) return std::nullopt;
    bool ok = false;
    const qulonglong n = v->toULongLong(&ok);
    if (!ok || n > 0xFFFFFFFFull) return std::nullopt;
    return quint32(n);
}

bool flag(const Parameters& p, const char* name) {
    const auto v = value(p, name);
    if (!v) return false;
    if (v->isEmpty()) return true;
    static const QStringList yes{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes")};
    return yes.contains(v->toLower());
}

std::optional<QRectF> rect(const Parameters& p) {
    auto w = number(p, "w");
    if (!w) w = number(p, "width");
    auto h = number(p, "h");
    if (!h) h = number(p, "height");
    if (!w || !h || *w < 1 || *h < 1) return std::nullopt;
    return QRectF(number(p, "x").value_or(0), number(p, "y").value_or(0), *w, *h);
}

CaptureCoordinator::RecordMode recordMode(const Parameters& p) {
    const QString mode = value(p, "mode").value_or(QStringLiteral("area")).toLower();
    if (mode == QLatin1String("window")) return CaptureCoordinator::RecordMode::window();
    if (mode == QLatin1String("fullscreen") || mode == QLatin1String("full") || mode == QLatin1String("screen"))
        return CaptureCoordinator::RecordMode::fullscreen(displayID(p));
    return CaptureCoordinator::RecordMode::area();
}

bool openFiles(const Link& link) {
    QStringList paths;
    for (const auto& [name, v] : link.items)
        if (name.toLower() == QLatin1String("path") && v) paths << *v;
    if (paths.isEmpty()) {
        Toast::show(QStringLiteral("No file to open"), 2.2);
        return false;
    }
    // Relative paths are taken from the current folder, as a file path would be.
    for (QString& path : paths) path = QFileInfo(QDir::current(), path).absoluteFilePath();
    // A link can name anything (a FIFO, a file on a stalled disk): files
    // are checked and read off the GUI thread, one after the other.
    detach([](QStringList paths) -> QCoro::Task<> {
        bool opened = false;
        for (const QString& path : paths) {
            QCoro::Task<bool> opening = ClipboardOpener::openInBackground(path);
            const bool ok = co_await std::move(opening);
            opened = opened || ok;
        }
        if (!opened) Toast::show(QStringLiteral("Framelux cannot open that file"), 2.2);
    }(paths));
    // The editor windows bring themselves (and so the app) to the front.
    return true;
}

using Action = bool (*)(const Link&, const Parameters&);

struct Command {
    const char* word;
    const char* alias; // nullptr: none
    Action run;
};

CaptureCoordinator& coordinator() { return CaptureCoordinator::shared(); }

const Command kCommands[] = {
    {"capture-area", "capture",
     [](const Link&, const Parameters& p) {
         if (const auto r = rect(p)) coordinator().captureRect(*r, displayID(p), flag(p, "copy"));
         else coordinator().captureArea();
         return true;
     }},
    {"capture-window", "window", [](const Link&, const Parameters&) { return coordinator().captureWindow(), true; }},
    {"capture-fullscreen", "fullscreen",
     [](const Link&, const Parameters&) { return coordinator().captureFullscreen(), true; }},
    {"capture-previous", "previous",
     [](const Link&, const Parameters&) { return coordinator().capturePreviousArea(), true; }},
    {"all-in-one", nullptr, [](const Link&, const Parameters&) { return coordinator().captureAllInOne(), true; }},
    {"capture-text", "ocr", [](const Link&, const Parameters&) { return coordinator().captureText(), true; }},
    {"scrolling-capture", "scroll",
     [](const Link&, const Parameters&) { return coordinator().scrollingCapture(), true; }},
    {"record", nullptr,
     [](const Link&, const Parameters& p) { return coordinator().toggleRecording(flag(p, "gif"), recordMode(p)), true; }},
    {"stop-recording", "stop", [](const Link&, const Parameters&) { return coordinator().stopRecording(), true; }},
    {"pause-recording", "pause", [](const Link&, const Parameters&) { return coordinator().pauseRecording(), true; }},
    {"resume-recording", "resume",
     [](const Link&, const Parameters&) { return coordinator().resumeRecording(), true; }},
    {"cancel-recording", nullptr,
     [](const Link&, const Parameters&) { return coordinator().cancelRecording(false), true; }},
    {"open-clipboard", "clipboard", [](const Link&, const Parameters&) { return ClipboardOpener::openClipboard(), true; }},
    {"open-file", "open", [](const Link& link, const Parameters&) { return openFiles(link); }},
    {"history", nullptr,
     [](const Link&, const Parameters&) { return MainWindowController::show(MainSection::library), true; }},
    {"settings", "preferences",
     [](const Link&, const Parameters&) { return MainWindowController::show(MainSection::settings), true; }},
};

} // namespace

namespace URLCommands {

bool handle(const QString& text) {
    const auto link = parse(text);
    if (!link || link->scheme != QLatin1String("framelux")) return false;
    for (const Command& c : kCommands) {
        if (link->word == QLatin1String(c.word) || (c.alias && link->word == QLatin1String(c.alias)))
            return c.run(*link, queryItems(*link));
    }
    Toast::show(QStringLiteral("Unknown framelux:// command \"%1\"").arg(link->word), 2.2);
    return false;
}

bool handle(const QUrl& url) { return handle(url.toString(QUrl::FullyEncoded)); }

} // namespace URLCommands
