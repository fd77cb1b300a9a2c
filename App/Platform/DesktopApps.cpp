#include "Platform/DesktopApps.h"
#include "Platform/SafeFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <QStandardPaths>
#include <QTextStream>
#include <mutex>
#include <sys/stat.h>

namespace {

QStringList applicationFolders() { return DesktopAppIndex::applicationFolders(); }

// The program of an Exec line: its first word, skipping an "env VAR=x" prefix.
QString execProgram(const QString& exec) {
    QStringList words = QProcess::splitCommand(exec);
    while (!words.isEmpty() && (words.front() == u"env" || (words.front().contains(u'=') && !words.front().startsWith(u'/'))))
        words.removeFirst();
    return words.isEmpty() ? QString() : words.front();
}

QString canonicalProgram(const QString& program) {
    if (program.isEmpty()) return {};
    const QString found = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
    return found.isEmpty() ? QString() : QFileInfo(found).canonicalFilePath();
}

struct DesktopEntry {
    QString name, exec, tryExec;
    QStringList mimeTypes;
    bool hidden = false;
    bool noDisplay = false;
};

DesktopEntry readDesktopEntry(const QString& path) {
    DesktopEntry e;
    SafeFiles::RegularFile f(path);
    if (!f.openForReading() || f.size() > 256 * 1024) return e;
    bool inMain = false;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            if (inMain) break;
            inMain = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        const int eq = line.indexOf(u'=');
        if (eq < 0) continue;
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (key == u"Name") e.name = value;
        else if (key == u"Exec") e.exec = value;
        else if (key == u"TryExec") e.tryExec = value;
        else if (key == u"Hidden") e.hidden = value == u"true";
        else if (key == u"NoDisplay") e.noDisplay = value == u"true";
        else if (key == u"MimeType") e.mimeTypes = value.split(u';', Qt::SkipEmptyParts);
    }
    return e;
}

// What changes when an entry is added, removed or renamed in any of the
// folders: their inode and modification time (or their absence).
QByteArray fingerprint(const QStringList& folders) {
    QByteArray out;
    for (const QString& folder : folders) {
        struct stat st {};
        out += QFile::encodeName(folder);
        if (::stat(QFile::encodeName(folder).constData(), &st) == 0)
            out += QByteArray::number(qulonglong(st.st_ino)) + ':' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
                   QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
        out += '\0';
    }
    return out;
}

} // namespace

std::shared_ptr<const DesktopAppIndex> DesktopAppIndex::current() {
    static std::mutex lock;
    static std::shared_ptr<const DesktopAppIndex> cached;
    std::lock_guard g(lock);
    // The folder list follows the environment; the check is a few stat calls.
    if (cached && cached->m_folders.mid(0, applicationFolders().size()) == applicationFolders() &&
        fingerprint(cached->m_folders) == cached->m_fingerprint)
        return cached;
    cached = std::make_shared<const DesktopAppIndex>(load());
    return cached;
}

DesktopAppIndex DesktopAppIndex::load() {
    DesktopAppIndex index;
    const QStringList folders = applicationFolders();
    index.m_folders = folders;
    for (const QString& folder : folders) {
        QDirIterator dirs(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (dirs.hasNext()) index.m_folders << dirs.next();
    }
    // Taken before reading, so a change made meanwhile is seen next time.
    index.m_fingerprint = fingerprint(index.m_folders);
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const DesktopEntry e = readDesktopEntry(path);
            if (e.hidden || e.name.isEmpty()) continue;
            QString id = QDir(folder).relativeFilePath(path);
            id.chop(int(strlen(".desktop")));
            id.replace(u'/', u'-');
            const DesktopApp app{id, e.name, path, e.exec, e.mimeTypes};
            for (const QString& program : {canonicalProgram(execProgram(e.exec)), canonicalProgram(e.tryExec)})
                if (!program.isEmpty() && !index.m_byProgram.contains(program))
                    index.m_byProgram.insert(program, app);
            const bool seen = std::any_of(index.m_shown.begin(), index.m_shown.end(),
                                          [&](const DesktopApp& a) { return a.id == id; });
            if (!seen && !e.noDisplay && !e.mimeTypes.isEmpty() && !e.exec.isEmpty()) index.m_shown.push_back(app);
        }
    }
    return index;
}

std::optional<DesktopApp> DesktopAppIndex::forExecutable(const QString& executablePath) const {
    const auto it = m_byProgram.find(QFileInfo(executablePath).canonicalFilePath());
    if (it == m_byProgram.end()) return std::nullopt;
    return *it;
}

std::vector<DesktopApp> DesktopAppIndex::forMimeTypes(const QStringList& mimeTypes) const {
    std::vector<DesktopApp> out;
    if (mimeTypes.isEmpty()) return out;
    const auto opens = [](const DesktopApp& app, const QString& type) {
        const QString family = type.section(u'/', 0, 0) + QStringLiteral("/*");
        return app.mimeTypes.contains(type) || app.mimeTypes.contains(family);
    };
    for (const DesktopApp& app : m_shown)
        if (std::all_of(mimeTypes.begin(), mimeTypes.end(), [&](const QString& t) { return opens(app, t); }))
            out.push_back(app);
    std::stable_sort(out.begin(), out.end(), [](const DesktopApp& a, const DesktopApp& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

QStringList DesktopAppIndex::commandLine(const QString& exec, const QStringList& files) {
    QStringList urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f).toString(QUrl::FullyEncoded);
    QStringList out;
    bool placed = false;
    for (const QString& word : QProcess::splitCommand(exec)) {
        if (word == u"%f" || word == u"%u") {
            if (!files.isEmpty()) out << (word == u"%f" ? files.front() : urls.front());
            placed = true;
        } else if (word == u"%F" || word == u"%U") {
            out << (word == u"%F" ? files : urls);
            placed = true;
        } else if (word == u"%i" || word == u"%c" || word == u"%k") {
            continue;
        } else {
            QString w = word;
            w.replace(QStringLiteral("%%"), QStringLiteral("\x01"));
            static const QRegularExpression codes(QStringLiteral("%[a-zA-Z]"));
            w.remove(codes);
            w.replace(QStringLiteral("\x01"), QStringLiteral("%"));
            out << w;
        }
    }
    // An entry that names no file argument takes the files at the end.
    if (!placed) out << files;
    return out;
}

bool DesktopAppIndex::launch(const DesktopApp& app, const QStringList& files) {
    QStringList words = commandLine(app.exec, files);
    if (words.isEmpty()) return false;
    const QString program = words.takeFirst();
    return QProcess::startDetached(program, words);
}

QStringList DesktopAppIndex::applicationFolders() {
    QStringList folders;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome)) dataHome = QDir::homePath() + "/.local/share";
    folders << dataHome + "/applications";
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : dataDirs.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d)) folders << d + "/applications";
    return folders;
}
