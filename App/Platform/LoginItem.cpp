#include "Platform/LoginItem.h"

#include "Platform/Paths.h"
#include "Platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace LoginItem {

namespace {

constexpr qint64 kMaxEntryBytes = 64 * 1024;
const QString kMark = QStringLiteral("X-Framelux-Autostart");

// What lies at the entry's path.
struct AutostartEntry {
    enum class Kind { absent, ours, foreign } kind = Kind::absent;
    QString program; // what its Exec starts (regular files only)
    bool hidden = false;
};

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The desktop entry string escapes: \s \n \t \r \\.
QString unescapeString(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        if (n == u's') out += u' ';
        else if (n == u'n') out += u'\n';
        else if (n == u't') out += u'\t';
        else if (n == u'r') out += u'\r';
        else out += n;
    }
    return out;
}

// The keys of the [Desktop Entry] group (the first value of each).
QHash<QString, QString> mainGroup(const QByteArray& bytes) {
    QHash<QString, QString> keys;
    bool inMain = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inMain = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inMain || eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        if (!keys.contains(key)) keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return keys;
}

AutostartEntry readAutostartEntry(const QString& path) {
    AutostartEntry entry;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno != ENOENT) entry.kind = AutostartEntry::Kind::foreign; // unreadable: not ours to touch
        return entry;
    }
    entry.kind = AutostartEntry::Kind::foreign;
    // A link, FIFO, device or oversized file is never read.
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxEntryBytes) return entry;
    const auto bytes = SafeFiles::readRegularFile(path, kMaxEntryBytes, nullptr, SafeFiles::Links::refuse);
    if (!bytes) return entry;
    const auto keys = mainGroup(*bytes);
    entry.program = execProgram(unescapeString(keys.value(QStringLiteral("Exec"))));
    entry.hidden = keys.value(QStringLiteral("Hidden")) == QStringLiteral("true");
    if (keys.value(kMark) == QStringLiteral("true")) entry.kind = AutostartEntry::Kind::ours;
    return entry;
}

bool samePrograms(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    if (a == b) return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

bool startsBinary(const AutostartEntry& entry, const QString& binary) {
    return entry.kind != AutostartEntry::Kind::absent && !entry.hidden && samePrograms(entry.program, binary);
}

QString notOurs(const QString& path) {
    return QStringLiteral("%1 was not written by Framelux, so it stays as it is.").arg(QDir::toNativeSeparators(path));
}

} // namespace

QString entryPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(base)) base = Paths::home() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/framelux.desktop");
}

QString currentBinary() { return Paths::binFolder() + QStringLiteral("/framelux"); }

QString execLine(const QString& binary) {
    static const QString special = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted = binary;
    if (std::any_of(binary.begin(), binary.end(), [](QChar c) { return special.contains(c); })) {
        quoted = QStringLiteral("\"");
        for (QChar c : binary) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
            quoted += c;
        }
        quoted += u'"';
        quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\")); // the entry's own string escaping
    }
    return quoted + QStringLiteral(" --login-item");
}

QByteArray entryText(const QString& binary) {
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Framelux\n"
                                        "Comment=Start Framelux quietly in the tray\n"
                                        "Exec=%1\n"
                                        "Icon=framelux\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n"
                                        "%2=true\n")
                             .arg(execLine(binary), kMark);
    return text.toUtf8();
}

QString execProgram(const QString& execValue) {
    const QString v = execValue.trimmed();
    if (v.isEmpty()) return {};
    if (!v.startsWith(u'"')) return v.section(u' ', 0, 0);
    QString out;
    for (qsizetype i = 1; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c == u'"') return out;
        if (c == u'\\') {
            if (++i == v.size()) return {};
            out += v[i];
        } else {
            out += c;
        }
    }
    return {}; // no closing quote
}

bool isEnabled(const QString& binary) { return startsBinary(readAutostartEntry(entryPath()), binary); }

std::optional<QString> setEnabled(bool on, const QString& binary) {
    const QString path = entryPath();
    const AutostartEntry entry = readAutostartEntry(path);
    if (startsBinary(entry, binary) == on) return std::nullopt;
    if (entry.kind == AutostartEntry::Kind::foreign) return notOurs(path);
    if (on) {
        if (const auto why = SafeFiles::replaceInPlace(path, entryText(binary)))
            return QStringLiteral("couldn't write %1 (%2).").arg(QDir::toNativeSeparators(path), *why);
        return std::nullopt;
    }
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return QStringLiteral("couldn't remove %1 (%2).").arg(QDir::toNativeSeparators(path), errnoText(errno));
    return std::nullopt;
}

} // namespace LoginItem
