#include "Platform/SafeFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/file.h>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFiles {
namespace {

constexpr char kTempPrefix[] = ".framelux-part-";
constexpr int kTempNameLength = 15 + 6;
constexpr qint64 kBufferSize = 64 << 10;

std::atomic<int> g_userUmask{-1}; // none told

// The user's umask as told, else the process's, read without changing it:
// other threads create files meanwhile.
mode_t currentUmask() {
    if (const int told = g_userUmask.load(); told >= 0) return mode_t(told);
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:")) continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok) return mode_t(mask & 0777);
        }
    }
    return 022;
}

// Each folder is cleared of killed writes' leftovers once a run, before
// the first write into it.
void removeLeftoversOnce(const QString& folder) {
    static QMutex mutex;
    static QSet<QString> done;
    {
        const QMutexLocker lock(&mutex);
        if (done.contains(folder)) return;
        done.insert(folder);
    }
    removeLeftovers(folder);
}

// Makes the folder and the folders above it, as `mkdir -p` does; the
// system's reason when it could not.
bool makeFolder(const QString& folder, int* err) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        *err = ENOTDIR;
        return false;
    }
    for (qsizetype at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const QByteArray part = path.left(at);
        if (::mkdir(part.constData(), 0777) == 0 || errno == EEXIST) continue;
        *err = errno;
        return false;
    }
    if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    *err = ENOTDIR;
    return false;
}

} // namespace

void setUserUmask(std::optional<mode_t> mask) { g_userUmask = mask ? int(*mask & 0777) : -1; }

std::optional<mode_t> userUmask() {
    const int told = g_userUmask.load();
    return told >= 0 ? std::optional(mode_t(told)) : std::nullopt;
}

bool writePrivately(const QString& path, const QByteArray& bytes) {
    return !writeFile(path, bytes, {Access::owner, Flush::toDisk, true, true});
}

std::optional<QString> replaceInPlace(const QString& path, const QByteArray& bytes, Access newFile) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) return QStringLiteral("Couldn't create the folder %1.").arg(info.absolutePath());
    // A link stays a link: its target is replaced.
    QString target = path;
    if (info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();
        target = canonical.isEmpty() ? info.symLinkTarget() : canonical;
    }
    const bool existed = QFileInfo::exists(target);
    return writeFile(target, bytes, {existed ? Access::asReplaced : newFile, Flush::toDisk, true, true});
}

QString reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString numberedName(const QString& fileName, int n) {
    const QFileInfo info(fileName);
    const QString ext = info.suffix();
    return info.completeBaseName() + QStringLiteral(" (%1)").arg(n) + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

bool isTemporaryName(const QString& fileName) {
    return fileName.size() == kTempNameLength && fileName.startsWith(QLatin1String(kTempPrefix));
}

int removeLeftovers(const QString& folder) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return 0;
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (!isTemporaryName(QFile::decodeName(e->d_name))) continue;
        const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st {}, named {};
        // A write in progress holds its file locked.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == st.st_dev && named.st_ino == st.st_ino && ::unlinkat(dirFd, e->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

bool renameNoReplace(const QString& from, const QString& to) {
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a hard link fails when the name is taken.
    if (::link(f.constData(), t.constData()) != 0) return false;
    ::unlink(f.constData());
    return true;
}

AtomicFile::AtomicFile(QString destination, WriteOptions options)
    : m_destination(std::move(destination)), m_options(options) {}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(int err) {
    m_errno = err ? err : EIO;
    return false;
}

QString AtomicFile::errorString() const { return m_errno ? reason(m_errno) : QString(); }

bool AtomicFile::open() {
    discard();
    m_errno = 0;
    const QString folder = QFileInfo(m_destination).absolutePath();
    int err = 0;
    if (m_options.makeFolder && !makeFolder(folder, &err)) return fail(err);
    removeLeftoversOnce(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = QFile::encodeName(folder + u'/' + QLatin1String(kTempPrefix) + QStringLiteral("XXXXXX"));
        const int fd = ::mkostemp(name.data(), O_CLOEXEC); // 0600 until complete
        if (fd < 0) return fail(errno);
        // Locked while written: removeLeftovers() passes it over. A file
        // removed before the lock was taken is made again.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_temp = QFile::decodeName(name);
        m_finished = false;
        m_buffer.clear();
        m_buffer.reserve(kBufferSize);
        return true;
    }
    return fail(EEXIST);
}

bool AtomicFile::flushBuffer() {
    const char* data = m_buffer.constData();
    qint64 left = m_buffer.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) return fail(ENOSPC);
        data += n;
        left -= n;
    }
    m_buffer.clear();
    return true;
}

bool AtomicFile::write(const char* data, qint64 size) {
    if (m_fd < 0 || m_finished) return fail(m_errno ? m_errno : EBADF);
    if (m_errno) return false;
    if (m_buffer.size() + size <= kBufferSize) {
        m_buffer.append(data, size);
        return true;
    }
    if (!flushBuffer()) return false;
    if (size < kBufferSize) {
        m_buffer.append(data, size);
        return true;
    }
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) return fail(ENOSPC);
        data += n;
        size -= n;
    }
    return true;
}

bool AtomicFile::flush() {
    if (m_fd < 0) return fail(m_errno ? m_errno : EBADF);
    return !m_errno && flushBuffer();
}

bool AtomicFile::finishWriting() {
    if (m_finished) return true;
    if (m_fd < 0) return fail(m_errno ? m_errno : EBADF);
    if (m_errno || !flushBuffer()) return false;
    mode_t mode = 0666 & ~currentUmask();
    if (m_options.access == Access::owner) {
        mode = 0600;
    } else if (m_options.access == Access::asReplaced) {
        struct stat st {};
        if (::stat(QFile::encodeName(m_destination).constData(), &st) == 0) mode = st.st_mode & 07777;
    }
    if (::fchmod(m_fd, mode) != 0) return fail(errno);
    if (m_options.flush == Flush::toDisk && ::fsync(m_fd) != 0) return fail(errno);
    m_finished = true;
    return true;
}

bool AtomicFile::commit() { return commitAs(m_destination); }

bool AtomicFile::commitAs(const QString& destination) {
    if (!finishWriting()) return false;
    const QByteArray from = QFile::encodeName(m_temp), to = QFile::encodeName(destination);
    const bool renamed = m_options.replace ? ::rename(from.constData(), to.constData()) == 0 : renameNoReplace(m_temp, destination);
    if (!renamed) return fail(errno);
    m_temp.clear();
    m_destination = destination;
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && errno != EINTR) {
        // The data never reached the file (a network file system tells at
        // close): what has the name is not the file.
        const int err = errno;
        ::unlink(to.constData());
        return fail(err);
    }
    return true;
}

void AtomicFile::discard() {
    if (m_fd >= 0) {
        if (!m_temp.isEmpty()) ::unlink(QFile::encodeName(m_temp).constData());
        ::close(m_fd);
        m_fd = -1;
    }
    m_temp.clear();
    m_buffer.clear();
    m_finished = false;
}

bool AtomicDevice::open(OpenMode mode) {
    if (!(mode & WriteOnly) || (mode & ReadOnly) || !m_file.open()) {
        setErrorString(m_file.error() ? m_file.errorString() : QStringLiteral("Only writing is possible"));
        return false;
    }
    return QIODevice::open(mode | Unbuffered);
}

qint64 AtomicDevice::writeData(const char* data, qint64 size) {
    if (m_file.write(data, size)) return size;
    setErrorString(m_file.errorString());
    return -1;
}

bool AtomicDevice::commit() {
    if (!isOpen()) return false;
    QIODevice::close();
    if (m_file.commit()) return true;
    setErrorString(m_file.errorString());
    return false;
}

std::optional<QString> writeFile(const QString& path, const QByteArray& bytes, WriteOptions options) {
    AtomicFile file(path, options);
    if (file.open() && file.write(bytes) && file.commit()) return std::nullopt;
    return file.errorString();
}

namespace {

// Reads source into file; the reason when reading failed.
bool copyInto(const QString& source, AtomicFile& file, QString* readError) {
    RegularFile in(source);
    if (!in.openForReading()) {
        *readError = in.refusal().reason;
        return false;
    }
    if (!file.open()) return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (!file.write(chunk)) return false;
    if (in.error() != QFileDevice::NoError) {
        *readError = in.errorString();
        return false;
    }
    return true;
}

} // namespace

NewFile publishUnderFreeName(AtomicFile& file, const QString& folder, const QString& fileName) {
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = QDir(folder).filePath(n == 1 ? fileName : numberedName(fileName, n));
        struct stat st {};
        if (::lstat(QFile::encodeName(candidate).constData(), &st) == 0) continue;
        if (file.commitAs(candidate)) return {candidate, {}};
        if (file.error() != EEXIST) return {{}, file.errorString()};
    }
    return {{}, QStringLiteral("No free file name")};
}

std::optional<QString> copyFile(const QString& source, const QString& destination, WriteOptions options) {
    AtomicFile file(destination, options);
    QString readError;
    if (copyInto(source, file, &readError) && file.commit()) return std::nullopt;
    return readError.isEmpty() ? file.errorString() : readError;
}

NewFile writeNewFile(const QString& folder, const QString& fileName, const QByteArray& bytes, Access access) {
    AtomicFile file(QDir(folder).filePath(fileName), {access, Flush::toDisk, false, true});
    if (!file.open() || !file.write(bytes)) return {{}, file.errorString()};
    return publishUnderFreeName(file, folder, fileName);
}

NewFile copyNewFile(const QString& source, const QString& folder, const QString& fileName, Access access) {
    AtomicFile file(QDir(folder).filePath(fileName), {access, Flush::toDisk, false, true});
    QString readError;
    if (!copyInto(source, file, &readError)) return {{}, readError.isEmpty() ? file.errorString() : readError};
    return publishUnderFreeName(file, folder, fileName);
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

} // namespace SafeFiles
