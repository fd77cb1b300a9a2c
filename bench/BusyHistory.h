#pragma once
// Gives the running app's History text indexer a backlog, as a user who
// just took a burst of captures does: a window full of text covers the
// screen while `framelux framelux://capture-fullscreen` runs `count` times,
// each waited for until its file is in the History folder.

#include "BenchSupport.h"
#include "Platform/Paths.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <cstdio>

namespace BusyHistory {

// The number of captures in the History folder.
inline int captures() {
    return int(QDir(Paths::historyFolder()).entryList({"*.png", "*.jpg"}, QDir::Files).size());
}

// False when a capture did not arrive within 20 s.
inline bool fill(const QString& framelux, int count) {
    if (count <= 0) return true;
    QLabel cover;
    cover.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    cover.setGeometry(screen);
    cover.setPixmap(QPixmap::fromImage(BenchSupport::busyPicture(screen.size())));
    cover.show();
    BenchSupport::spin(500);
    const int before = captures();
    for (int i = 1; i <= count; ++i) {
        QProcess::execute(framelux, {"framelux://capture-fullscreen"});
        QElapsedTimer clock;
        clock.start();
        while (captures() < before + i) {
            if (clock.elapsed() > 20000) return false;
            BenchSupport::spin(20);
        }
    }
    std::printf("%d full-screen captures of text taken: their text is read in the background meanwhile\n", count);
    return true;
}

} // namespace BusyHistory
