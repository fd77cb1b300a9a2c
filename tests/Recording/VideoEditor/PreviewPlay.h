#pragma once
// Plays a movie in a real video editor window the way a user does (a click
// of the X server's pointer on the picture starts and stops it) and
// measures what the preview costs: this process's processor time per
// second of play, and how far the picture showing is behind the time the
// player's label reads. Shared by the preview's test and its benchmark, so
// both measure the same road.

#include "Recording/MoviePlayer.h"
#include "Recording/PlayerView.h"
#include "Recording/VideoEditor/VideoEditorView.h"
#include "Recording/VideoEditor/VideoStage.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <sys/resource.h>

namespace PreviewPlay {

// Processor seconds this process has used, all its threads.
inline double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop until `done` or `ms` have passed; whether it is done.
inline bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs xdotool with `args` while the event loop goes on.
inline bool xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    return waitFor([&] { return p.state() == QProcess::NotRunning; }, 10000) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
}

inline PlayerView* playerView(VideoEditorWindow& window) { return window.view()->stage()->playerView(); }

// Opens `movie` in a new editor window and waits until it shows its first
// picture in the look it will play in: with `styled`, once the studio
// preview has landed and no other look has followed it for half a second.
// None when it does not within `ms`.
inline VideoEditorWindow* open(const QString& movie, bool styled, int ms = 30000) {
    const int before = int(VideoEditorWindowController::windows().size());
    VideoEditorWindowController::open(movie);
    VideoEditorWindow* w = nullptr;
    QElapsedTimer sinceLook;
    sinceLook.start();
    QMetaObject::Connection looks;
    const bool shown = waitFor([&] {
        if (!w) {
            const QList<VideoEditorWindow*> all = VideoEditorWindowController::windows();
            if (int(all.size()) <= before) return false;
            w = all.back();
            looks = QObject::connect(&w->model(), &VideoEditorModel::previewApplied, [&] { sinceLook.restart(); });
        }
        const MoviePlayer& player = w->model().player();
        return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed() && w->model().isLoaded() &&
               !player.currentFrame().isNull() && bool(player.composition()) == styled &&
               (!styled || sinceLook.elapsed() > 500);
    }, ms);
    QObject::disconnect(looks);
    return shown ? w : nullptr;
}

// Closes `window` as the application does and waits until it has gone.
inline void close(VideoEditorWindow* window) {
    const int before = int(VideoEditorWindowController::windows().size());
    window->close();
    waitFor([&] { return int(VideoEditorWindowController::windows().size()) < before; }, 10000);
}

struct Played {
    bool ok = false;
    QString failure;
    double seconds = 0;        // of play, by the time label
    double processor = 0;      // seconds this process used meanwhile
    double behindAt4 = -1;     // the label less the picture's time, once the label passed 4 s
    double behindAtEnd = -1;   // the same when play stopped
    double mostBehind = 0;     // the most, sampled every 50 ms
    double perSecond() const { return seconds > 0 ? processor / seconds : -1; }
};

// Clicks the picture of `window` with the X pointer, lets the movie play
// from 0 until its label reads `seconds`, and clicks again.
inline Played play(VideoEditorWindow& window, double seconds) {
    Played out;
    MoviePlayer& player = window.model().player();
    PlayerView* view = playerView(window);
    const QPoint at = view->mapToGlobal(view->pictureRect().center() - QPoint(0, view->pictureRect().height() / 4));
    xdotool({"windowactivate", "--sync", QString::number(window.winId())});
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
    const double startCpu = processorSeconds();
    xdotool({"click", "1"});
    if (!waitFor([&] { return player.rate() > 0; }, 10000)) {
        out.failure = QStringLiteral("the click on the picture did not start the movie");
        return out;
    }
    const double start = player.currentTime();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double label = player.currentTime();
        const double behind = label - player.frameTime();
        out.mostBehind = std::max(out.mostBehind, behind);
        if (out.behindAt4 < 0 && label - start >= 4) out.behindAt4 = behind;
    });
    sampler.start(50);
    const bool played =
        waitFor([&] { return player.currentTime() - start >= seconds || player.rate() == 0; }, int(seconds * 4000) + 10000);
    sampler.stop();
    out.seconds = player.currentTime() - start;
    out.behindAtEnd = player.currentTime() - player.frameTime();
    xdotool({"click", "1"});
    waitFor([&] { return player.rate() == 0; }, 5000);
    out.processor = processorSeconds() - startCpu;
    out.ok = played && out.seconds >= seconds * 0.9;
    if (!out.ok) out.failure = QStringLiteral("played %1 s of %2").arg(out.seconds).arg(seconds);
    return out;
}

} // namespace PreviewPlay
