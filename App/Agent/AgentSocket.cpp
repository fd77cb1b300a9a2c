#include "Agent/AgentSocket.h"

#include "Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AgentSocket {
namespace {

constexpr int longestPath = 99;

bool isPrivateFolderOfOurs(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

} // namespace

std::optional<QString> shortFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolderOfOurs(runtime)) return QDir::cleanPath(runtime);
    QString tmp = qEnvironmentVariable("TMPDIR");
    if (!QDir::isAbsolutePath(tmp)) tmp = QStringLiteral("/tmp");
    const QString folder = QDir::cleanPath(tmp) + QStringLiteral("/framelux-%1").arg(::getuid());
    if (Paths::ensurePrivateFolder(folder)) return folder;
    return std::nullopt;
}

QString pathFor(const QString& dataFolder) {
    const QString primary = dataFolder + QStringLiteral("/agent.sock");
    if (primary.toUtf8().size() <= longestPath) return primary;
    const auto folder = shortFolder();
    // Without a safe short folder the long path stays; binding it then
    // fails and says why.
    return folder ? *folder + QStringLiteral("/framelux-agent.sock") : primary;
}

QString path() { return pathFor(Paths::dataFolder()); }

std::optional<sockaddr_un> address(const QString& path) {
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof addr.sun_path) return std::nullopt;
    std::memcpy(addr.sun_path, bytes.constData(), size_t(bytes.size()));
    return addr;
}

} // namespace AgentSocket
