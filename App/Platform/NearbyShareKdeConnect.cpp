#include "Platform/NearbyShare.h"
#include "Platform/Task.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <chrono>
#include <csignal>
#include <unistd.h>

namespace NearbyShare {
namespace {

constexpr auto kLookupTime = std::chrono::seconds(5);
constexpr auto kSendTime = std::chrono::seconds(15);

std::vector<NearbyDevice>& known() {
    static std::vector<NearbyDevice> list;
    return list;
}

struct Watcher {
    QPointer<QObject> context;
    std::function<void()> changed;
};

std::vector<Watcher>& watchers() {
    static std::vector<Watcher> list;
    return list;
}

// Keeps the answer and tells the watchers when it differs from the last.
void settle(std::vector<NearbyDevice> found) {
    if (found == known()) return;
    known() = std::move(found);
    std::erase_if(watchers(), [](const Watcher& w) { return w.context.isNull(); });
    // A watcher may add or end watchers: it is called from a copy.
    const std::vector<Watcher> now = watchers();
    for (const Watcher& w : now)
        if (w.context) w.changed();
}

bool& lookingUp() {
    static bool running = false;
    return running;
}

// Found on PATH at the moment of use, so installing it later is noticed.
QString cliPath() { return QStandardPaths::findExecutable(QStringLiteral("kdeconnect-cli")); }

struct CliResult {
    bool finished = false;
    int status = -1;
    QByteArray out, err;
};

// One run of the tool with its arguments as a list (no shell), in a process
// group of its own so a run past its time is ended with all it started.
QCoro::Task<CliResult> runCli(QString program, QStringList arguments, std::chrono::milliseconds limit) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(program, arguments);
    auto awaitable = qCoro(process);
    CliResult result;
    const bool started = co_await awaitable.waitForStarted();
    if (!started) {
        result.err = process.errorString().toUtf8();
        co_return result;
    }
    result.finished = co_await awaitable.waitForFinished(limit);
    if (!result.finished) {
        ::kill(-pid_t(process.processId()), SIGKILL);
        const bool ended = co_await awaitable.waitForFinished(std::chrono::seconds(5));
        (void)ended;
        result.err = QByteArrayLiteral("KDE Connect did not answer");
        co_return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    co_return result;
}

QString firstLine(const QByteArray& bytes) {
    for (const QString& line : QString::fromUtf8(bytes).split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty()) return t;
    }
    return {};
}

// "--id-name-only" prints "<id> <name>" a line.
std::vector<NearbyDevice> parseDevices(const QByteArray& out) {
    std::vector<NearbyDevice> found;
    for (const QString& raw : QString::fromUtf8(out).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        const qsizetype space = line.indexOf(u' ');
        NearbyDevice device{space < 0 ? line : line.left(space), space < 0 ? line : line.mid(space + 1).trimmed()};
        if (device.name.isEmpty()) device.name = device.id;
        found.push_back(device);
    }
    return found;
}

} // namespace

std::vector<NearbyDevice> devices() { return known(); }

bool available() { return !known().empty(); }

void watch(QObject* context, std::function<void()> changed) {
    if (!context || !changed) return;
    std::erase_if(watchers(), [](const Watcher& w) { return w.context.isNull(); });
    watchers().push_back({context, std::move(changed)});
}

QCoro::Task<std::vector<NearbyDevice>> lookUp() {
    const QString program = cliPath();
    if (program.isEmpty()) {
        settle({});
        co_return std::vector<NearbyDevice>{};
    }
    auto running = runCli(program, {QStringLiteral("--list-available"), QStringLiteral("--id-name-only")}, kLookupTime);
    const CliResult result = co_await std::move(running);
    if (!result.finished || result.status != 0) {
        qInfo("Framelux: no nearby devices: %s", qPrintable(firstLine(result.err)));
        settle({});
        co_return std::vector<NearbyDevice>{};
    }
    std::vector<NearbyDevice> found = parseDevices(result.out);
    settle(found);
    // A copy goes back: the task's result is moved out of what it is given.
    co_return found;
}

void refresh() {
    // A lookup asked for while one runs follows it: the one under way may
    // have started before what made this one ask (a device that left).
    static bool again = false;
    if (lookingUp()) {
        again = true;
        return;
    }
    if (cliPath().isEmpty()) {
        settle({});
        return;
    }
    lookingUp() = true;
    detach([]() -> QCoro::Task<> {
        do {
            again = false;
            auto looking = lookUp();
            (void)co_await std::move(looking);
        } while (again);
        lookingUp() = false;
    }());
}

QCoro::Task<std::optional<QString>> send(NearbyDevice device, QStringList paths) {
    const QString program = cliPath();
    if (program.isEmpty()) co_return QStringLiteral("KDE Connect is not installed");
    for (const QString& path : paths) {
        // An absolute path never reads as an option.
        const QString file = QFileInfo(path).absoluteFilePath();
        auto running = runCli(program, {QStringLiteral("--device"), device.id, QStringLiteral("--share"), file}, kSendTime);
        const CliResult result = co_await std::move(running);
        if (result.finished && result.status == 0) continue;
        QString why = firstLine(result.err);
        if (why.isEmpty()) why = firstLine(result.out);
        if (why.isEmpty()) why = QStringLiteral("exit %1").arg(result.status);
        co_return why;
    }
    co_return std::nullopt;
}

} // namespace NearbyShare
