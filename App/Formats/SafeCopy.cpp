#include "Formats/SafeCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameFile(const QString& a, const QString& b) {
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A new file beside the destination, written and then renamed over it, not
// flushed to the disk first. Removed when anything fails.
class Unsynced {
public:
    explicit Unsynced(const QString& destination) : m_destination(QFile::encodeName(destination)) {
        for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
            m_temp = m_destination + "." + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".part";
            m_fd = ::open(m_temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd < 0 && errno != EEXIST) break;
        }
    }
    ~Unsynced() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_done && !m_temp.isEmpty()) ::unlink(m_temp.constData());
    }
    bool isOpen() const { return m_fd >= 0; }
    bool write(const char* data, qint64 size) {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= n;
        }
        return true;
    }
    bool commit() {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) return false;
        m_done = ::rename(m_temp.constData(), m_destination.constData()) == 0;
        return m_done;
    }

private:
    QByteArray m_destination, m_temp;
    int m_fd = -1;
    bool m_done = false;
};

bool copyUnsynced(const QString& source, const QString& destination) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    Unsynced out(destination);
    if (!out.isOpen()) return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (!out.write(chunk.constData(), chunk.size())) return false;
    return in.error() == QFileDevice::NoError && out.commit();
}

} // namespace

namespace SafeCopy {

bool write(const QString& destination, const QByteArray& bytes, Sync sync) {
    if (destination.isEmpty()) return false;
    if (sync == Sync::no) {
        Unsynced out(destination);
        return out.isOpen() && out.write(bytes.constData(), bytes.size()) && out.commit();
    }
    QSaveFile file(destination);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool replace(const QString& source, const QString& destination, Sync sync) {
    if (destination.isEmpty() || sameFile(source, destination)) return false;
    if (sync == Sync::no) return copyUnsynced(source, destination);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace SafeCopy
