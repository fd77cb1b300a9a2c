// Shows the history view over a made-up history, for review by eye.
//   framelux_history_gallery [--dark] [--count N] [--query TEXT] [--select N]
//                            [--filter recordings] [--grab FILE]
// Runs in a throw-away HOME; --grab saves the window once the thumbnails
// in view are in, and quits.

#include "History/HistoryGrid.h"
#include "History/HistoryView.h"
#include "History/LargeHistory.h"
#include "Main/ThumbnailStore.h"
#include "Platform/Appearance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const QString& name, const QString& fallback = {}) {
        const int at = int(args.indexOf(name));
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    FakeAppearance appearance(args.contains("--dark") ? Appearance::Scheme::dark : Appearance::Scheme::light);
    Appearance::setCurrent(&appearance);
    const int count = option("--count", "60").toInt();
    if (count > 0) LargeHistory::make(count);

    HistoryView view;
    view.resize(1000, 680);
    view.setWindowTitle("Framelux History");
    view.show();
    QElapsedTimer wait;
    wait.start();
    while (view.items().size() < count && wait.elapsed() < 20000) app.processEvents(QEventLoop::AllEvents, 20);
    if (args.contains("--filter")) view.setKindFilter(HistoryView::KindFilter::recordings);
    if (!option("--query").isEmpty()) view.setQuery(option("--query"));
    for (int i = 0; i < option("--select", "0").toInt() && i < view.visible().size(); ++i) view.toggle(view.visible()[i]);
    const QString grab = option("--grab");
    if (grab.isEmpty()) return app.exec();
    wait.restart();
    while (wait.elapsed() < 3000) {
        app.processEvents(QEventLoop::AllEvents, 20);
        if (wait.elapsed() > 600 && view.grid()->requestsInFlight() == 0) break;
    }
    app.processEvents();
    return view.grab().save(grab) ? 0 : 1;
}
