// A bare player view for bench/player.sh: a frameless 1280×720 window at
// the top left of the screen showing MOVIE.
//   PlayerBench play MOVIE   plays it to the end, then prints
//                            "dropped N played S" and quits
//   PlayerBench seek MOVIE   stays paused at 0 with the controls shown and
//                            prints the scrubber's rectangle in the window
//                            as "scrubber X Y W H"; quits on SIGTERM

#include "Recording/MoviePlayer.h"
#include "Recording/PlayerView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: PlayerBench play|seek MOVIE\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    MoviePlayer player;
    PlayerView view(&player);
    view.setWindowFlag(Qt::FramelessWindowHint);
    view.setGeometry(0, 0, 1280, 720);
    view.show();
    try {
        // Loaded before the event loop runs: nothing is on screen to freeze.
        player.replaceCurrentItem(MovieAsset::load(QString::fromLocal8Bit(argv[2])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (player.duration() <= 0) {
        std::fprintf(stderr, "not a movie\n");
        return 1;
    }
    if (mode == "seek") {
        // Where the window manager puts the window is for the caller to ask.
        const QRect r = view.scrubberRect();
        std::printf("scrubber %d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
        std::fflush(stdout);
        return app.exec();
    }
    QElapsedTimer played;
    QObject::connect(&player, &MoviePlayer::rateChanged, &app, [&](double rate) {
        if (rate != 0) return;
        std::printf("dropped %lld played %.3f\n", static_cast<long long>(player.droppedFrames()),
                    double(played.elapsed()) / 1000);
        std::fflush(stdout);
        app.quit();
    });
    played.start();
    player.play();
    return app.exec();
}
