// Menus, buttons and check boxes show their texts as written: no "&" is
// taken for a mnemonic mark.

#include "Capture/CaptureCoordinator.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorWindowController.h"
#include "History/HistoryView.h"
#include "Main/MainWindowController.h"
#include "Platform/Defaults.h"
#include "Platform/LabelText.h"
#include "Settings/Prefs.h"
#include "StatusBar/StatusBarController.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>

namespace inLabelTextsTest {

namespace {

// Whether a text holds an "&" that Qt would read as a mnemonic mark.
bool hasLoneAmpersand(QString text) { return text.remove(QStringLiteral("&&")).contains(QLatin1Char('&')); }

// Every text of a menu, button or check box of the widgets there are now,
// with menus that fill themselves as they open filled first.
QStringList shownLabels() {
    QStringList texts;
    const auto addActions = [&](const QList<QAction*>& actions) {
        for (QAction* a : actions)
            if (!a->isSeparator()) texts << a->text();
    };
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            emit menu->aboutToShow();
            texts << menu->title();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
        addActions(w->actions());
    }
    return texts;
}

} // namespace

TEST(LabelText, DoublesEveryAmpersand) {
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const Case& c : {Case{"Beautify & Export…", "Beautify && Export…"}, Case{"a&&b", "a&&&&b"},
                          Case{"&", "&&"}, Case{"Plain", "Plain"}})
        EXPECT_EQ(labelText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}

// The tray menu, the History window with its Actions menu, an editor
// window and the main window's pages.
TEST(LabelText, NoMenuOrButtonOfTheAppShowsAMnemonic) {
    Prefs::registerDefaults();
    Defaults::shared().set("hideDesktopWidgets", true);
    StatusBarController tray(&CaptureCoordinator::shared().recorder());
    tray.rebuildMenu();
    HistoryView history;
    QImage picture(320, 200, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    EditorWindowController::present(std::make_shared<EditorModel>(picture, 1.0));
    for (MainSection s : {MainSection::home, MainSection::library, MainSection::explore, MainSection::agents,
                          MainSection::settings, MainSection::support})
        MainWindowController::show(s);
    TestSupport::spin(50);

    const QStringList texts = shownLabels();
    EXPECT_TRUE(texts.contains(QStringLiteral("Beautify && Export…"))) << "the History window's Actions menu";
    EXPECT_TRUE(texts.contains(QStringLiteral("Hide Desktop Icons && Widgets"))) << "the tray menu";
    QStringList faults;
    for (const QString& t : texts)
        if (hasLoneAmpersand(t)) faults << t;
    EXPECT_TRUE(faults.isEmpty()) << faults.join(" | ").toStdString();
    EditorWindowController::closeAll();
    Defaults::shared().remove("hideDesktopWidgets");
}

} // namespace inLabelTextsTest
