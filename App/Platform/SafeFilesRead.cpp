// The reading half of SafeFiles: no state of its own, so the engine modules
// carry a copy of it.

#include "Platform/SafeFiles.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace SafeFiles {

namespace {

QString systemWords(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

} // namespace

int openRegularFile(const QString& path, Refusal* refusal, Links links) {
    auto refuse = [&](int err, const QString& reason) {
        if (refusal) *refusal = {reason, err};
        return -1;
    };
    const QString name = QFileInfo(path).fileName();
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        const int err = errno;
        return refuse(err, QStringLiteral("Could not open %1: %2").arg(name, systemWords(err)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(0, QStringLiteral("%1 is not a regular file").arg(name));
    }
    const int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    return fd;
}

RegularFile::RegularFile(QString path, Links links) : m_path(std::move(path)), m_links(links) {}

bool RegularFile::openForReading() {
    const int fd = openRegularFile(m_path, &m_refusal, m_links);
    if (fd < 0) return false;
    if (QFile::open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
    ::close(fd);
    m_refusal = {QStringLiteral("Could not open %1: %2").arg(QFileInfo(m_path).fileName(), errorString()), EIO};
    return false;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, Refusal* refusal, Links links) {
    const int fd = openRegularFile(path, refusal, links);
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
                *refusal = {QStringLiteral("Could not read %1: %2").arg(QFileInfo(path).fileName(), systemWords(err)), err};
            return std::nullopt;
        }
        if (n == 0) break;
        if (out.size() + n > maxBytes) {
            ::close(fd);
            if (refusal) *refusal = {QStringLiteral("%1 is too large to open").arg(QFileInfo(path).fileName()), EFBIG};
            return std::nullopt;
        }
        out.append(buf, n);
    }
    ::close(fd);
    return out;
}

bool checkRegularFile(const QString& path, Refusal* refusal) {
    const int fd = openRegularFile(path, refusal);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

OpenedFile::OpenedFile(const QString& path, Links links) {
    m_fd = openRegularFile(path, &m_refusal, links);
    if (m_fd >= 0) m_name = "/proc/self/fd/" + QByteArray::number(m_fd);
}

OpenedFile::~OpenedFile() {
    if (m_fd >= 0) ::close(m_fd);
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_name(std::move(other.m_name)), m_refusal(std::move(other.m_refusal)) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_name = std::move(other.m_name);
        m_refusal = std::move(other.m_refusal);
    }
    return *this;
}

} // namespace SafeFiles
