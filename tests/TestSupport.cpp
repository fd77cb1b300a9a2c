#include "TestSupport.h"

#include "Platform/SafeFiles.h"
#include "Platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>
#include <xcb/xcb.h>

namespace TestSupport {

QString home() { return qEnvironmentVariable("HOME"); }

QString sourceFolder() { return QStringLiteral(FRAMELUX_SOURCE_DIR); }

QString fixture(const QString& name) { return sourceFolder() + QStringLiteral("/tests/fixtures/") + name; }

QString binFolder() { return QStringLiteral(FRAMELUX_BIN_DIR); }

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

qint64 threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

SchedStat SchedStat::read(const QString& path) {
    QFile f(path);
    const QList<QByteArray> v = f.open(QIODevice::ReadOnly) ? f.readAll().simplified().split(' ') : QList<QByteArray>();
    return v.size() >= 2 ? SchedStat{v[0].toLongLong(), v[1].toLongLong()} : SchedStat{};
}

qint64 blockedMs(const std::function<void()>& step) {
    const QString self = QStringLiteral("/proc/thread-self/schedstat");
    const SchedStat before = SchedStat::read(self);
    QElapsedTimer wall;
    wall.start();
    step();
    const qint64 elapsedNs = wall.nsecsElapsed();
    const SchedStat after = SchedStat::read(self);
    return std::max<qint64>(0, elapsedNs - (after.ranNs - before.ranNs) - (after.waitedNs - before.waitedNs)) / 1000000;
}

namespace {
qint64 monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}
} // namespace

UnqueuedTimer::UnqueuedTimer() : UnqueuedTimer(QStringLiteral("/proc/self/task/%1/schedstat").arg(::gettid())) {}

UnqueuedTimer::UnqueuedTimer(const QString& schedstat) : m_schedstat(schedstat) { restart(); }

void UnqueuedTimer::restart() {
    m_waitedNs = SchedStat::read(m_schedstat).waitedNs;
    m_startNs = monotonicNs();
}

qint64 UnqueuedTimer::elapsedMs() const {
    const qint64 wallNs = monotonicNs() - m_startNs;
    return std::max<qint64>(0, wallNs - (SchedStat::read(m_schedstat).waitedNs - m_waitedNs)) / 1000000;
}

bool haveXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

qint64 xServerPid() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    qint64 pid = 0;
    if (!xcb_connection_has_error(c)) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(xcb_get_file_descriptor(c), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) pid = peer.pid;
    }
    xcb_disconnect(c);
    return pid;
}

qint64 anonymousKb(qint64 pid, bool shared) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    qint64 kb = -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("RssAnon:") || (shared && line.startsWith("RssShmem:")))
            kb = std::max<qint64>(kb, 0) + line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
    return kb;
}

ServerWatch::ServerWatch(qint64 serverPid) : m_pid(serverPid) {
    m_answers = std::thread([this] {
        while (!m_stop) {
            QElapsedTimer clock;
            clock.start();
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(c))
                for (int i = 0; i < 5 && !m_stop; ++i) {
                    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                    m_longestMs = std::max<qint64>(m_longestMs, clock.restart());
                    QThread::msleep(20);
                }
            xcb_disconnect(c);
        }
    });
    m_memory = std::thread([this] {
        while (!m_stop) {
            m_mostKb = std::max(m_mostKb.load(), anonymousKb(m_pid));
            m_mostOwnKb = std::max(m_mostOwnKb.load(), anonymousKb(::getpid(), true));
            QThread::msleep(20);
        }
    });
}

ServerWatch::~ServerWatch() {
    m_stop = true;
    m_answers.join();
    m_memory.join();
}

QString output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString nodeFolder() { return QDir::cleanPath(fixture(QStringLiteral("../node"))); }

void endWithThisProcess(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

Child::~Child() {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(2000);
}

RunningApp::RunningApp() {
    process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&process, &QProcess::readyRead, [this] { log += process.readAll(); });
    process.start(binFolder() + QStringLiteral("/framelux"), {QStringLiteral("--background")});
}

RunningApp::~RunningApp() {
    // The log goes before the base ends the process: stop filling it.
    QObject::disconnect(&process, nullptr, nullptr, nullptr);
}

bool RunningApp::waitForLog(const char* text, int timeoutMs) {
    return waitUntil([&] { return log.contains(text); }, timeoutMs);
}

ScopedUmask::ScopedUmask(mode_t mask) : m_process(::umask(mask)), m_user(SafeFiles::userUmask()) {
    SafeFiles::setUserUmask(mask);
}

ScopedUmask::~ScopedUmask() {
    ::umask(m_process);
    SafeFiles::setUserUmask(m_user);
}

bool appAnswers(int waitMs) {
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::defaultSocketPath());
    if (!socket.waitForConnected(waitMs)) return false;
    // A batch that opens nothing: the app acknowledges it and does nothing
    // more (a launch without links would bring its main window up).
    socket.write("{\"open\":[]}\n");
    QDeadlineTimer deadline(waitMs);
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
           socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
    }
    return socket.readLine() == "ok\n";
}

bool RunningApp::ready(int timeoutMs) {
    return waitUntil([] { return appAnswers(); }, timeoutMs);
}

bool putHostile(const QString& path, Hostile hostile, QString* fifo) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString beside = path + ".planting", target = path + ".fifo";
    const QByteArray p = QFile::encodeName(path), b = QFile::encodeName(beside), t = QFile::encodeName(target);
    switch (hostile) {
    case Hostile::fifo:
        if (::mkfifo(b.constData(), 0600) != 0) return false;
        if (fifo) *fifo = path;
        break;
    case Hostile::linkToFifo:
        if (::mkfifo(t.constData(), 0600) != 0 || ::symlink(t.constData(), b.constData()) != 0) return false;
        if (fifo) *fifo = target;
        break;
    case Hostile::folder:
        if (fifo) fifo->clear();
        if (!QDir().mkpath(beside)) return false;
        // A folder cannot be renamed over a file, but the two can swap
        // places in one step; the file is then removed where the folder was.
        if (::renameat2(AT_FDCWD, b.constData(), AT_FDCWD, p.constData(), RENAME_EXCHANGE) == 0)
            return QFile::remove(beside) || QDir(beside).removeRecursively();
        QFile::remove(path); // nothing there, or no swapping on this file system
        break;
    }
    return std::rename(b.constData(), p.constData()) == 0;
}

void clearHostile(const QString& path) {
    QFile::remove(path + ".fifo");
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) QDir(path).removeRecursively();
    else QFile::remove(path);
}

namespace {

QString& homesFolder() {
    static QString folder;
    return folder;
}

// Processes other than this one whose HOME is `home`, or lies in `home`
// when `within`.
std::vector<qint64> processesWithHome(const QString& home, bool within) {
    std::vector<qint64> out;
    if (home.isEmpty()) return out;
    const QByteArray mark = "HOME=" + home.toUtf8();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == ::getpid()) continue;
        QFile env(QStringLiteral("/proc/") + entry + QStringLiteral("/environ"));
        if (!env.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& var : env.readAll().split('\0'))
            if (var == mark || (within && var.startsWith(mark + '/'))) {
                out.push_back(pid);
                break;
            }
    }
    return out;
}

} // namespace

void setHomesFolder(const QString& folder) { homesFolder() = folder; }

std::vector<qint64> processesOfThisHome() { return processesWithHome(home(), false); }

bool processEnded(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    // "pid (name) state ...": the name may hold anything, the state follows its last ')'.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

void endProcessesOfThisHome(int graceMs) {
    // Those of every test this process ran, when it ran several.
    const auto left = [] {
        return homesFolder().isEmpty() ? processesOfThisHome() : processesWithHome(homesFolder(), true);
    };
    for (qint64 pid : left()) ::kill(pid_t(pid), SIGTERM);
    QDeadlineTimer deadline(graceMs);
    while (!left().empty() && !deadline.hasExpired()) QThread::msleep(20);
    for (qint64 pid : left()) ::kill(pid_t(pid), SIGKILL);
}

FakeDesktopOpener::FakeDesktopOpener(int status) : m_savedPath(qgetenv("PATH")) {
    QFile script(m_dir.filePath(QStringLiteral("xdg-open")));
    if (script.open(QIODevice::WriteOnly)) {
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit %2\n")
                         .arg(m_dir.filePath(QStringLiteral("asked")))
                         .arg(status)
                         .toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    qputenv("PATH", m_dir.path().toUtf8() + ':' + m_savedPath);
}

FakeDesktopOpener::~FakeDesktopOpener() { qputenv("PATH", m_savedPath); }

QStringList FakeDesktopOpener::asked() const {
    QFile log(m_dir.filePath(QStringLiteral("asked")));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void FakeDesktopOpener::clear() { QFile::remove(m_dir.filePath(QStringLiteral("asked"))); }

} // namespace TestSupport

TestSupport::SessionBus::SessionBus() {
    process.start("dbus-run-session", {"--", "sh", "-c", "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null"});
    if (TestSupport::waitUntil([this] { return process.canReadLine(); }, 15000))
        address = QString::fromUtf8(process.readLine()).trimmed();
}

TestSupport::SessionBus::~SessionBus() {
    process.closeWriteChannel();
    process.waitForFinished(10000);
}

QProcessEnvironment TestSupport::SessionBus::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    return env;
}
