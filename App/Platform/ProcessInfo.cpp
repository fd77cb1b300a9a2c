#include "Platform/ProcessInfo.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace ProcessInfo {
namespace {

QByteArray procPath(pid_t pid, const char* leaf) { return "/proc/" + QByteArray::number(pid) + "/" + leaf; }

QByteArray readSmallFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    QByteArray out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, int(n));
        if (out.size() > 65536) break;
    }
    ::close(fd);
    return out;
}

// The pid a pidfd refers to: the "Pid:" line of its fdinfo (-1 once the
// process is gone).
pid_t pidOfPidfd(int pidfd) {
    const QByteArray info = readSmallFile("/proc/self/fdinfo/" + QByteArray::number(pidfd));
    for (const QByteArray& line : info.split('\n'))
        if (line.startsWith("Pid:")) return pid_t(line.mid(4).trimmed().toInt());
    return -1;
}

bool pidfdAlive(int pidfd) { return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0; }

bool sameFile(pid_t pid, const QString& path) {
    struct stat exe {}, want {};
    if (::stat(procPath(pid, "exe").constData(), &exe) != 0) return false;
    if (::stat(QFile::encodeName(path).constData(), &want) != 0) return false;
    return exe.st_dev == want.st_dev && exe.st_ino == want.st_ino;
}

// Checks the process held by pidfd: its exe is read by pid, then the pidfd
// must still be alive, which proves the pid was not reused meanwhile.
bool pinnedRunsExecutable(int pidfd, pid_t pid, const QString& path) {
    if (pid <= 0) return false;
    const bool same = sameFile(pid, path);
    return same && pidfdAlive(pidfd) && pidOfPidfd(pidfd) == pid;
}

} // namespace

std::optional<pid_t> parentPid(pid_t pid) {
    if (pid < 1) return std::nullopt;
    const QByteArray stat = readSmallFile(procPath(pid, "stat"));
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const int close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 2) return std::nullopt;
    bool ok = false;
    const int ppid = fields[1].toInt(&ok);
    if (!ok || ppid < 1) return std::nullopt;
    return pid_t(ppid);
}

std::optional<QString> executablePath(pid_t pid) {
    if (pid < 1) return std::nullopt;
    char buf[4096];
    const ssize_t n = ::readlink(procPath(pid, "exe").constData(), buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    return QFile::decodeName(QByteArray(buf, int(n)));
}

std::optional<PeerCredentials> peerCredentials(int socketFd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
    return PeerCredentials{cred.uid, cred.pid};
}

bool processRunsExecutable(pid_t pid, const QString& path) {
    if (pid <= 0) return false;
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return errno == ENOSYS && sameFile(pid, path); // kernels without pidfds
    const bool ok = pinnedRunsExecutable(pidfd, pid, path);
    ::close(pidfd);
    return ok;
}

bool peerRunsExecutable(int socketFd, const QString& path) {
    int pidfd = -1;
    socklen_t len = sizeof pidfd;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &len) == 0 && pidfd >= 0) {
        const bool ok = pinnedRunsExecutable(pidfd, pidOfPidfd(pidfd), path);
        ::close(pidfd);
        return ok;
    }
    const auto cred = peerCredentials(socketFd);
    return cred && processRunsExecutable(cred->pid, path);
}

} // namespace ProcessInfo
