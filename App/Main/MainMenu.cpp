#include "Main/MainMenu.h"

#include "AppInfo.h"
#include "Main/AboutBox.h"
#include "Main/MainWindowController.h"
#include "Main/Onboarding/OnboardingWindow.h"
#include "Shell/AppQuit.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <functional>
#include <vector>

namespace MainMenu {
namespace {

struct Menus {
    std::vector<QMenu*> menus;          // in menu-bar order
    std::vector<QAction*> actions;      // every entry with a key
};

Menus& shared() {
    static Menus menus;
    return menus;
}

// The Edit entries hand their key to the focused widget (or the active
// window) as if it had been typed there. The entry stays out of the way
// while its key is delivered, so the key is not taken for the entry again.
void typeInFocus(QAction* entry) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (!target || entry->shortcut().isEmpty()) return;
    const QKeyCombination key = entry->shortcut()[0];
    QPointer<QWidget> alive = target;
    entry->setEnabled(false);
    QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
    QCoreApplication::sendEvent(target, &press);
    if (alive) {
        QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
        QCoreApplication::sendEvent(alive, &release);
    }
    entry->setEnabled(true);
}

QAction* add(QMenu* menu, const char* name, const QString& text, QKeySequence keys, std::function<void()> run) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    if (!keys.isEmpty()) {
        a->setShortcut(keys);
        // Each window with the menus (or their keys) answers them while it is active.
        a->setShortcutContext(Qt::WindowShortcut);
        shared().actions.push_back(a);
    }
    if (run) QObject::connect(a, &QAction::triggered, a, std::move(run));
    return a;
}

void closeActiveWindow() {
    if (QWidget* w = QApplication::activeWindow()) w->close();
}

} // namespace

void build() {
    Menus& m = shared();
    if (!m.menus.empty()) return;

    auto* app = new QMenu(AppInfo::name);
    app->setObjectName(QStringLiteral("appMenu"));
    add(app, "about", QStringLiteral("About Framelux"), {}, [] { AboutBox::show(); });
    app->addSeparator();
    add(app, "settings", QStringLiteral("Settings\u2026"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
        [] { MainWindowController::show(MainSection::settings); });
    app->addSeparator();
    add(app, "quit", QStringLiteral("Quit Framelux"), QKeySequence(Qt::CTRL | Qt::Key_Q), [] { AppQuit::request(); });

    auto* edit = new QMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    const auto editEntry = [edit](const char* name, const char* text, QKeySequence keys) {
        QAction* a = add(edit, name, QString::fromUtf8(text), keys, {});
        QObject::connect(a, &QAction::triggered, a, [a] { typeInFocus(a); });
    };
    editEntry("undo", "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z));
    editEntry("redo", "Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    edit->addSeparator();
    editEntry("cut", "Cut", QKeySequence(Qt::CTRL | Qt::Key_X));
    editEntry("copy", "Copy", QKeySequence(Qt::CTRL | Qt::Key_C));
    editEntry("paste", "Paste", QKeySequence(Qt::CTRL | Qt::Key_V));
    editEntry("selectAll", "Select All", QKeySequence(Qt::CTRL | Qt::Key_A));

    auto* window = new QMenu(QStringLiteral("Window"));
    window->setObjectName(QStringLiteral("windowMenu"));
    add(window, "closeWindow", QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W), closeActiveWindow);

    auto* help = new QMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    add(help, "welcomeTour", QStringLiteral("Welcome Tour"), {}, [] { OnboardingWindowController::show(); });
    add(help, "contactSupport", QStringLiteral("Contact Support"), {},
        [] { MainWindowController::show(MainSection::support); });

    m.menus = {app, edit, window, help};
}

QMenuBar* attach(QWidget* window) {
    build();
    auto* bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("mainMenu"));
    // In the window on every desktop: one set of menus cannot sit in
    // several global menus, and the windows' menus must not come and go
    // with the desktop.
    bar->setNativeMenuBar(false);
    for (QMenu* menu : shared().menus) bar->addMenu(menu);
    if (QLayout* layout = window->layout()) layout->setMenuBar(bar);
    return bar;
}

void attachKeys(QWidget* window) {
    build();
    for (QAction* a : shared().actions) window->addAction(a);
}

} // namespace MainMenu
