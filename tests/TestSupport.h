#pragma once
// Shared helpers of the test suites. Every test runs with HOME and the XDG
// folders pointing at a fresh temporary folder, also when a process runs
// several tests.

#include <QImage>
#include <QString>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace TestSupport {

// The temporary home of this test.
QString home();
// The folder that holds the homes of this process's tests (TestMain.cpp).
void setHomesFolder(const QString& folder);
// The root of the source tree.
QString sourceFolder();
// A file in tests/fixtures.
QString fixture(const QString& name);
// The folder with framelux, framelux-mcp and framelux-share.
QString binFolder();
// Runs the event loop until pred() is true or timeoutMs passes.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Runs the event loop for ms milliseconds.
void spin(int ms);
// The processor time this thread has used, in ms: the work of a step, which
// a busy machine does not stretch as it stretches the wall clock.
qint64 threadCpuMs();
// A thread's scheduler statistics from the kernel (a schedstat file under
// /proc): ns it ran and ns it waited for a processor; zero when unreadable.
struct SchedStat {
    qint64 ranNs = 0, waitedNs = 0;
    static SchedStat read(const QString& path);
};
// How long this thread was off the processor by its own doing (asleep, or
// blocked on a file, a lock or another program) while `step` ran, in ms:
// the wall clock less the time it ran and the time it waited for a
// processor, which is what a busy machine stretches.
qint64 blockedMs(const std::function<void()>& step);
// The wall clock less the time a thread waited for a processor: how long a
// step took by the thread's own doing, its work and its waits (a lock, a
// blocking read, another program), which a busy machine's queue for the
// processors does not stretch. Of this thread, or of the one whose
// schedstat file it is given (/proc/PID/schedstat: a process's main thread).
class UnqueuedTimer {
public:
    UnqueuedTimer();
    explicit UnqueuedTimer(const QString& schedstat);
    void restart();
    qint64 elapsedMs() const;

private:
    QString m_schedstat;
    qint64 m_startNs = 0, m_waitedNs = 0;
};
// Whether an X server is reachable (for tests that need one).
bool haveXServer();
// The process of the X server on this test's display, found from the
// display's own socket (the peer of a connection to it), however the
// display was started; 0 when there is none on this machine.
qint64 xServerPid();
// The anonymous memory a process holds (what an X server allocates for
// pixmaps), in kB from /proc; -1 when it cannot be read. With `shared`,
// the shared memory it has touched too (a client's MIT-SHM segments).
qint64 anonymousKb(qint64 pid, bool shared = false);
// Watches the X server from threads of their own while it lives: how long
// the longest connection or round trip took (a client's wait while the
// server is busy), and the most anonymous memory the server held and this
// process held (with its shared memory), read also while the server is
// busy.
class ServerWatch {
public:
    explicit ServerWatch(qint64 serverPid);
    ~ServerWatch();
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;
    qint64 longestMs() const { return m_longestMs; }
    qint64 mostKb() const { return m_mostKb; }
    qint64 mostOwnKb() const { return m_mostOwnKb; }

private:
    qint64 m_pid;
    std::atomic_bool m_stop{false};
    std::atomic<qint64> m_longestMs{0};
    std::atomic<qint64> m_mostKb{0};
    std::atomic<qint64> m_mostOwnKb{0};
    std::thread m_answers, m_memory;
};

// Runs a program to its end (at most 10 s) and returns its standard output.
QString output(const QString& program, const QStringList& args);
// The folder of the Node test clients (tests/node).
QString nodeFolder();

// Makes the programs `process` starts get killed when this test process
// dies, also when it crashes or is killed for taking too long: a child left
// behind would keep the test's output open and its runner waiting.
void endWithThisProcess(QProcess& process);

// A child process that ends with its owner: asked to quit, then killed.
struct Child {
    QProcess process;
    Child() { endWithThisProcess(process); }
    ~Child();
};

// A private session bus, started by dbus-run-session around a command that
// waits for its standard input to close: closing it ends the bus. The
// accessibility bus is started on it on demand.
struct SessionBus : Child {
    QString address; // empty when the bus did not start
    SessionBus();
    ~SessionBus();
    // The environment of this process with the bus as the session bus.
    QProcessEnvironment environment() const;
};

// Whether the running app's event loop answers on its instance socket
// within waitMs, asked nothing it would act on.
bool appAnswers(int waitMs = 300);

// The framelux executable running in the background, its output collected
// in `log`; it ends with its owner.
struct RunningApp : Child {
    QByteArray log;
    RunningApp();
    ~RunningApp();
    // Whether the app printed `text` within timeoutMs.
    bool waitForLog(const char* text, int timeoutMs);
    // Whether the app answers on its instance socket within timeoutMs.
    bool ready(int timeoutMs = 20000);
};

// Sets the process's umask and the one the app's files for the user take,
// and puts both back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_process;
    std::optional<mode_t> m_user;
};

// What may stand where the app expects a file it reads.
enum class Hostile { fifo, folder, linkToFifo };
struct HostileKind {
    Hostile hostile;
    const char* name; // "a FIFO"
};
inline constexpr HostileKind kHostileKinds[] = {
    {Hostile::fifo, "a FIFO"}, {Hostile::folder, "a folder"}, {Hostile::linkToFifo, "a link to a FIFO"}};
// Puts the kind at path (its folder made), in one step where the system
// allows it (a rename over a file there), as a program that swaps files
// does; a folder swaps places with a file, which then goes. The FIFO a
// reader of path would wait on, empty for a folder; false from putHostile()
// when it could not be put.
bool putHostile(const QString& path, Hostile hostile, QString* fifo = nullptr);
// Leaves nothing at path (and no FIFO a link there pointed to).
void clearHostile(const QString& path);

// Whether the process has ended: gone, or a zombie nobody has reaped yet
// (one whose parent died before it, say).
bool processEnded(qint64 pid);

// Processes other than this one that carry this test's HOME: the
// programs it started, also those started on its behalf and detached (an
// app the bridge launched). Each test has a home of its own.
std::vector<qint64> processesOfThisHome();
// Ends them, and those of the tests this process ran before (SIGTERM, then
// SIGKILL after a grace period), so nothing of a test outlives it on the
// shared display: an app left running would keep its global shortcuts and
// windows.
void endProcessesOfThisHome(int graceMs = 3000);

// For its lifetime, the xdg-open that Framelux's openers find on PATH is one
// that notes what it was asked to open (a path or an address) and ends with
// `status` (0: a program took it; 3: no program is set up to open it).
class FakeDesktopOpener {
public:
    explicit FakeDesktopOpener(int status = 0);
    ~FakeDesktopOpener();
    FakeDesktopOpener(const FakeDesktopOpener&) = delete;
    FakeDesktopOpener& operator=(const FakeDesktopOpener&) = delete;
    QStringList asked() const;
    void clear();

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

} // namespace TestSupport

#define REQUIRE_X_SERVER()                                                   \
    do {                                                                     \
        if (!TestSupport::haveXServer()) GTEST_SKIP() << "no X server: run through scripts/test"; \
    } while (0)
