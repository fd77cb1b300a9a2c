#include "Platform/Paths.h"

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

QString envPath(const char* name) {
    const QString v = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(v) ? v : QString();
}

QString ensured(const QString& path) {
    QDir().mkpath(path);
    return path;
}

} // namespace

QString home() {
    const QString h = envPath("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}

QString dataFolder() {
    QString base = envPath("XDG_DATA_HOME");
    if (base.isEmpty()) base = home() + "/.local/share";
    return ensured(base + "/Framelux");
}

QString historyFolder() { return ensured(dataFolder() + "/History"); }
QString projectsFolder() { return ensured(dataFolder() + "/Projects"); }
QString timelinesFolder() { return ensured(dataFolder() + "/Timelines"); }
QString inProgressFolder() { return ensured(dataFolder() + "/InProgress"); }
QString crashesFolder() { return ensured(dataFolder() + "/Crashes"); }

QString configFolder() {
    QString base = envPath("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = home() + "/.config";
    return ensured(base + "/Framelux");
}

QString defaultsFile() { return configFolder() + "/Framelux.json"; }

bool ensurePrivateFolder(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(p.constData(), 0700) != 0) return false;
    return true;
}

QString privateTempFolder() {
    const QString runtime = envPath("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat st {};
        if (::stat(QFile::encodeName(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::getuid() && (st.st_mode & 0077) == 0) {
            const QString path = runtime + "/framelux";
            if (ensurePrivateFolder(path)) return path;
        }
    }
    const QString path = QDir::tempPath() + QStringLiteral("/framelux-%1").arg(::getuid());
    if (ensurePrivateFolder(path)) return path;
    // Someone else holds that name: fall back to a folder inside our data folder.
    const QString fallback = dataFolder() + "/tmp";
    ensurePrivateFolder(fallback);
    return fallback;
}

QString makeTempFolder(const QString& prefix) {
    const QString base = privateTempFolder();
    for (int i = 0; i < 100; ++i) {
        const QString path = base + "/" + prefix + "-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return path;
    }
    return base;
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
