#include "Main/MainWindowController.h"

#include "History/HistoryView.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace MainWindowController {

namespace {

// Until the main window exists, the library page is a plain window holding
// one history view.
QWidget* libraryWindow() {
    static QPointer<HistoryView> window;
    if (!window) {
        window = new HistoryView;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Framelux History"));
        window->resize(980, 680);
    }
    return window;
}

QString& currentTab() {
    static QString tab = QStringLiteral("general");
    return tab;
}

} // namespace

void setSettingsTab(const QString& tab) {
    currentTab() = tab;
    qInfo("Framelux: settings tab %s", qPrintable(tab));
}

QString settingsTab() { return currentTab(); }

void show(std::optional<MainSection> section) {
    qInfo("Framelux: main window requested (page %d)", section ? int(*section) : -1);
    if (section != MainSection::library) return;
    QWidget* w = libraryWindow();
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace MainWindowController
