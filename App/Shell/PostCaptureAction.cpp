#include "Shell/PostCaptureAction.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace PostCaptureAction {
namespace {

// Standard error beyond this is not needed for the first line and would
// only grow without bound for a chatty script.
constexpr qsizetype kMaxErrorBytes = 64 * 1024;
// Time between the polite and the forced end of a timed-out process group.
constexpr qint64 kKillGraceMs = 2000;

QString trimmedSetting(const QString& key) { return Defaults::shared().stringOr(key, QString()).trimmed(); }

// The first non-empty line of standard error, or none when there is none or
// the bytes are not UTF-8.
std::optional<QString> firstErrorLine(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    for (const QString& line : text.split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty()) return t;
    }
    return std::nullopt;
}

void toast(const QString& text) { Toast::show(text, 2.2); }

// One watched child: lives until its process has ended.
struct Watch {
    QProcess* process = nullptr;
    QString description;
    QByteArray errors;
    TimerHandle watchdog;
    bool timedOut = false;
};

void endGroup(qint64 pid, int sig) {
    if (pid > 0) ::kill(pid_t(-pid), sig);
}

QString& zshOverride() {
    static QString path;
    return path;
}

bool isExecutableFile(const QString& path) {
    const QFileInfo file(path);
    return file.isFile() && file.isExecutable();
}

// A hook's text: a shortcut's name where a runner exists, else a command
// for the shell with "framelux" as its name and no arguments.
void runHook(const QString& key, const QString& describedAs) {
    const QString text = trimmedSetting(key);
    if (text.isEmpty()) return;
    if (hasShortcutRunner()) {
        runShortcut(text);
        return;
    }
    launch(shellPath(), {QStringLiteral("-c"), text, QStringLiteral("framelux")}, {}, describedAs);
}

} // namespace

bool hasShortcutRunner() {
    static const bool present = isExecutableFile(shortcutsPath);
    return present;
}

QString shellPath() {
    const QString zsh = zshOverride().isEmpty() ? zshPath : zshOverride();
    return isExecutableFile(zsh) ? zsh : shPath;
}

QString shellName() { return shellPath() == shPath ? QStringLiteral("sh") : QStringLiteral("zsh"); }

void setZshPathForTesting(const QString& path) { zshOverride() = path; }

QMap<QString, QString> environment(const QString& file, const QString& kind, const CaptureContext& context) {
    return {
        {QStringLiteral("FRAMELUX_FILE"), QFileInfo(file).absoluteFilePath()},
        {QStringLiteral("FRAMELUX_KIND"), kind},
        {QStringLiteral("FRAMELUX_APP"), context.appName.value_or(QString())},
        {QStringLiteral("FRAMELUX_WINDOW"), context.windowTitle.value_or(QString())},
    };
}

Outcome run(const QString& file, const QString& kind, const CaptureContext& context) {
    const auto nothing = [](const char* reason) { return Outcome{false, QString::fromUtf8(reason)}; };
    const Scope scope = Prefs::postActionScope();
    const bool isImage = kind == u"image";
    if (scope == Scope::images && !isImage) return nothing("it runs only after screenshots");
    if (scope == Scope::recordings && isImage) return nothing("it runs only after recordings");

    switch (Prefs::postAction()) {
    case Kind::none:
        return nothing("no action is chosen");
    case Kind::script: {
        const QString script = trimmedSetting(QStringLiteral("postActionScript"));
        if (script.isEmpty()) return nothing("the command is empty");
        const QString path = QFileInfo(file).absoluteFilePath();
        launch(shellPath(), {QStringLiteral("-c"), script, QStringLiteral("framelux"), path},
               environment(file, kind, context), QStringLiteral("Command"));
        return {true, {}};
    }
    case Kind::shortcut: {
        const QString name = trimmedSetting(QStringLiteral("postActionShortcut"));
        if (name.isEmpty()) return nothing("the shortcut name is empty");
        runShortcut(name, QFileInfo(file).absoluteFilePath());
        return {true, {}};
    }
    }
    return nothing("no action is chosen");
}

void recordingStarted() { runHook(QStringLiteral("recStartShortcut"), QStringLiteral("Recording start command")); }

void recordingStopped() { runHook(QStringLiteral("recStopShortcut"), QStringLiteral("Recording stop command")); }

void runShortcut(const QString& name, const std::optional<QString>& input) {
    QStringList args{QStringLiteral("run"), name};
    if (input) args << QStringLiteral("--input-path") << *input;
    launch(shortcutsPath, args, {}, QStringLiteral("Shortcut \u201C") + name + QStringLiteral("\u201D"));
}

void launch(const QString& executable, const QStringList& arguments, const QMap<QString, QString>& env,
            const QString& describedAs) {
    // The process is driven by the GUI thread's event loop without ever
    // blocking it: output is drained as it arrives, so a full pipe cannot
    // stall the child, and the watchdog is a timer of the app's clock.
    auto watch = std::make_shared<Watch>();
    watch->description = describedAs;
    auto* process = new QProcess();
    watch->process = process;

    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it) penv.insert(it.key(), it.value());
    process->setProcessEnvironment(penv);
    process->setProgram(executable);
    process->setArguments(arguments);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    // Its own process group, so the time limit reaches everything it starts.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });

    QObject::connect(process, &QProcess::readyReadStandardError, process, [watch] {
        const QByteArray chunk = watch->process->readAllStandardError();
        const qsizetype room = kMaxErrorBytes - watch->errors.size();
        if (room > 0) watch->errors += chunk.left(room);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [watch](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        watch->watchdog.cancel();
        QString reason = watch->process->errorString();
        // The system call's name means nothing to the user.
        if (reason.startsWith(QStringLiteral("execve: "))) reason.remove(0, 8);
        toast(watch->description + QStringLiteral(" could not start: ") + reason);
        watch->process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [watch](int code, QProcess::ExitStatus status) {
        watch->watchdog.cancel();
        watch->errors += watch->process->readAllStandardError();
        if (status == QProcess::NormalExit && code != 0 && !watch->timedOut) {
            const QString reason = firstErrorLine(watch->errors).value_or(QStringLiteral("exit ") + QString::number(code));
            toast(watch->description + QStringLiteral(" failed: ") + reason);
        }
        watch->process->deleteLater();
    });
    // The time limit counts from the launch, not from when the event loop
    // learns that the program runs; a failed start or the end cancels it.
    watch->watchdog = Clock::current().schedule(qint64(timeLimitSeconds) * 1000, [watch] {
        if (watch->process->state() == QProcess::NotRunning) return;
        const qint64 pid = watch->process->processId();
        watch->timedOut = true;
        endGroup(pid, SIGTERM);
        toast(watch->description + QStringLiteral(" timed out after ") + QString::number(timeLimitSeconds) +
              QStringLiteral("s"));
        // Whatever ignored the request is ended for good, even after the
        // leader itself has gone.
        Clock::current().runLater(kKillGraceMs, [pid] { endGroup(pid, SIGKILL); });
    });
    process->start();
}

} // namespace PostCaptureAction
