#pragma once
// The automation the user can have run on every new capture file: a shell
// script (zsh where it is installed, else /bin/sh) with the file's path and
// details in its environment, or a shortcut run by the system's shortcut
// runner. Also the hooks run when a recording starts and stops: a shortcut
// where there is a runner, else a shell command through the same shell.
// Everything runs in a child process with a time limit; results come back
// only as toasts. The user's own text is the command; capture details reach
// it only as arguments and environment variables, never inside its text.

#include "Settings/SettingEnums.h"
#include "Capture/CaptureContext.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace PostCaptureAction {

// Where the automations run; the paths are fixed.
inline const QString zshPath = QStringLiteral("/bin/zsh");
inline const QString shPath = QStringLiteral("/bin/sh");
inline const QString shortcutsPath = QStringLiteral("/usr/bin/shortcuts");
inline constexpr int timeLimitSeconds = 60;

// Whether an executable stands at shortcutsPath (none on a usual Linux
// desktop: the shortcut choices are not offered then). Checked once.
bool hasShortcutRunner();

// What run() did: started the action, or why nothing ran ("it runs only
// after screenshots", "the command is empty", ...).
struct Outcome {
    bool started = false;
    QString reason; // empty when started
};

// The shell that runs scripts and hook commands: zshPath when an executable
// stands there, else shPath. Looked up at each run.
QString shellPath();
// Its name as the settings say it: "zsh" or "sh".
QString shellName();
// Tests stand another path in for zshPath (empty: zshPath again).
void setZshPathForTesting(const QString& path);

// Runs the configured after-capture action for one file. kind is "image",
// "video" or "gif". Returns at once, once the action has been handed to its
// process (whose failures come later as toasts).
Outcome run(const QString& file, const QString& kind, const CaptureContext& context);

// The start and stop hooks of recordings (recStartShortcut,
// recStopShortcut), if set: a shortcut by that name where there is a
// shortcut runner, else the text as a shell command. Return at once.
void recordingStarted();
void recordingStopped();

// Runs one shortcut, with the file as its input when there is one.
void runShortcut(const QString& name, const std::optional<QString>& input = std::nullopt);

// FRAMELUX_FILE, FRAMELUX_KIND, FRAMELUX_APP and FRAMELUX_WINDOW (the last
// two empty when the context has none).
QMap<QString, QString> environment(const QString& file, const QString& kind, const CaptureContext& context);

// Starts one child process in its own process group and watches it: a toast
// when it cannot start, fails or outlives the time limit (then the whole
// group is ended). The environment adds to or replaces this process's own.
void launch(const QString& executable, const QStringList& arguments, const QMap<QString, QString>& environment,
            const QString& describedAs);

} // namespace PostCaptureAction
