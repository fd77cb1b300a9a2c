#include "Platform/Paths.h"
#include "Platform/PrivateFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Paths {
namespace {

QString absoluteEnvPath(const char* name) {
    const QString v = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(v) ? v : QString();
}

QString ensured(const QString& path) {
    QDir().mkpath(path);
    return path;
}

// The data folder and the folders inside it hold every capture and its
// recognised text: created 0700, and tightened when one of ours was made
// with wider modes (by an earlier version or by hand). A folder of someone
// else, or a link (whose target may be any folder of the user's), is used
// as it is.
QString ensuredPrivate(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return path;
        if (::lstat(p.constData(), &st) != 0) return path;
    }
    if (S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) != 0)
        ::chmod(p.constData(), st.st_mode & 0700);
    return path;
}

} // namespace

QString home() {
    const QString h = absoluteEnvPath("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}

QString dataFolder() {
    QString base = absoluteEnvPath("XDG_DATA_HOME");
    if (base.isEmpty()) base = home() + "/.local/share";
    return ensuredPrivate(base + "/Framelux");
}

QString historyFolder() { return ensuredPrivate(dataFolder() + "/History"); }
QString projectsFolder() { return ensuredPrivate(dataFolder() + "/Projects"); }
QString timelinesFolder() { return ensuredPrivate(dataFolder() + "/Timelines"); }
QString inProgressFolder() { return ensuredPrivate(dataFolder() + "/InProgress"); }
QString crashesFolder() { return ensuredPrivate(dataFolder() + "/Crashes"); }

QString configFolder() {
    QString base = absoluteEnvPath("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = home() + "/.config";
    return ensured(base + "/Framelux");
}

QString defaultsFile() { return configFolder() + "/Framelux.json"; }

bool ensurePrivateFolder(const QString& path) { return PrivateFolder::ensure(QFile::encodeName(path).toStdString()); }

QString privateTempFolder() { return QFile::decodeName(QByteArray::fromStdString(PrivateFolder::path())); }

QString makeTempFolder(const QString& prefix) {
    const QString base = privateTempFolder();
    for (int i = 0; i < 100; ++i) {
        const QString path = base + "/" + prefix + "-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return path;
    }
    return base;
}

QString mediaTempFolder() {
    const QString path = dataFolder() + "/Temporary";
    if (ensurePrivateFolder(path)) return path;
    qWarning("Framelux: %s is not a private folder of ours; temporary media go to %s", qPrintable(path),
             qPrintable(privateTempFolder()));
    return privateTempFolder();
}

void clearMediaTempFolder() {
    const QString path = dataFolder() + "/Temporary";
    if (!ensurePrivateFolder(path)) return;
    // Links are removed, never followed.
    for (const QFileInfo& e : QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                        QDir::NoDotAndDotDot)) {
        if (e.isDir() && !e.isSymLink()) QDir(e.absoluteFilePath()).removeRecursively();
        else QFile::remove(e.absoluteFilePath());
    }
}

QString binFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return QDir::currentPath();
    return QFileInfo(QFile::decodeName(QByteArray(buf, int(n)))).absolutePath();
}

QString desktopFolder() {
    const QString d = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!d.isEmpty()) return d;
    return home() + "/Desktop";
}

} // namespace Paths
