#include "Platform/SafeFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFiles {
namespace {

// Opens read-only without blocking and checks that it is a regular file.
// The descriptor is returned in blocking mode; -1 when refused.
int openRegular(const QString& path, Refusal* refusal) {
    auto refuse = [&](const QString& reason) {
        if (refusal) refusal->reason = reason;
        return -1;
    };
    const QString name = QFileInfo(path).fileName();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        return refuse(QStringLiteral("Could not open %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(err))));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(QStringLiteral("%1 is not a regular file").arg(name));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace

bool writePrivately(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // QSaveFile copies the modes of the file it replaces: set ours.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<QString> replaceInPlace(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) return QStringLiteral("Couldn't create the folder %1.").arg(info.absolutePath());
    const bool existed = info.exists();
    // QSaveFile writes through links to their target and keeps its mode.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (!existed) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

QString damagedCopyPath(const QString& path) {
    const QFileInfo info(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString ext = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    const QString base = info.absolutePath() + "/" + info.completeBaseName() + ".damaged-" + stamp;
    QString candidate = base + ext;
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = base + QStringLiteral(" (%1)").arg(n) + ext;
    return candidate;
}

QString keepDamagedCopy(const QString& path, const QByteArray& bytes) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString aside = damagedCopyPath(path);
        // O_EXCL: a copy made a moment ago under the same name stays.
        const int fd = ::open(QFile::encodeName(aside).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        const bool ok = done == bytes.size() && ::fsync(fd) == 0;
        ::close(fd);
        if (ok) return aside;
        ::unlink(QFile::encodeName(aside).constData());
        return {};
    }
    return {};
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, Refusal* refusal) {
    const int fd = openRegular(path, refusal);
    if (fd < 0) return std::nullopt;
    QByteArray out;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            if (refusal)
                refusal->reason = QStringLiteral("Could not read %1: %2")
                                      .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(err)));
            return std::nullopt;
        }
        if (n == 0) break;
        if (out.size() + n > maxBytes) {
            ::close(fd);
            if (refusal) refusal->reason = QStringLiteral("%1 is too large to open").arg(QFileInfo(path).fileName());
            return std::nullopt;
        }
        out.append(buf, n);
    }
    ::close(fd);
    return out;
}

bool checkRegularFile(const QString& path, Refusal* refusal) {
    const int fd = openRegular(path, refusal);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace SafeFiles
