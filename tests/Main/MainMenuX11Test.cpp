// The application's menu on a real X server: the main window and the
// editors' windows carry it, its keys work in every Framelux window (real
// key presses), and its entries do what they say (real clicks on the menu
// bar and its menus).

#include "Editor/EditorModel.h"
#include "Editor/EditorWindow.h"
#include "Editor/EditorWindowController.h"
#include "Main/MainMenu.h"
#include "Main/MainNavigation.h"
#include "Main/MainWindowController.h"
#include "Main/Onboarding/OnboardingWindow.h"
#include "OCR/TextResultWindowController.h"
#include "Main/ThemePalette.h"
#include "Platform/Appearance.h"
#include "Platform/Defaults.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/VideoEditorWindow.h"
#include "Settings/Prefs.h"
#include "Shell/AppQuit.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <iostream>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace inMainMenuX11Test {

namespace {

using TestSupport::waitUntil;

void xdotool(const QStringList& args) { TestSupport::output("xdotool", args); }

// Makes the window the active one, as a click on it would.
bool activate(QWidget* window) {
    if (!waitUntil([&] { return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed(); }))
        return false;
    xdotool({"windowactivate", "--sync", QString::number(window->winId())});
    return waitUntil([&] { return QApplication::activeWindow() == window; });
}

// A key combination typed through the X server into the active window.
void press(const QString& keys) { xdotool({"key", "--clearmodifiers", keys}); }

void clickAt(QPoint global) {
    xdotool({"mousemove", QString::number(global.x()), QString::number(global.y())});
    TestSupport::spin(60);
    xdotool({"click", "1"});
}

QStringList titles(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions)
        out << (a->isSeparator() ? QStringLiteral("-")
                                 : a->text() + (a->shortcut().isEmpty() ? QString() : " " + a->shortcut().toString()));
    return out;
}

// Clicks a menu's title in the window's menu bar, then one of its entries.
bool choose(QWidget* window, const QString& menuTitle, const QString& entry) {
    auto* bar = window->findChild<QMenuBar*>("mainMenu");
    if (!bar) return false;
    QAction* menuAction = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == menuTitle) menuAction = a;
    if (!menuAction) return false;
    clickAt(bar->mapToGlobal(bar->actionGeometry(menuAction).center()));
    QMenu* menu = menuAction->menu();
    if (!waitUntil([&] { return menu->isVisible(); })) return false;
    TestSupport::spin(150);
    for (QAction* a : menu->actions())
        if (a->text() == entry) {
            clickAt(menu->mapToGlobal(menu->actionGeometry(a).center()));
            return waitUntil([&] { return !menu->isVisible(); });
        }
    return false;
}

QImage picture() {
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 220, 240));
    return image;
}

struct MainMenuX11 : ::testing::Test {
    int quits = 0;
    void SetUp() override {
        REQUIRE_X_SERVER();
        Prefs::registerDefaults();
        Defaults::shared().set("onboarded", true);
        AppQuit::setEndForTesting([this] { ++quits; });
        MainMenu::build();
    }
    void TearDown() override {
        EditorWindowController::closeAll();
        for (auto* c : TextResultWindowController::controllers()) c->window()->close();
        if (OnboardingWindow* tour = OnboardingWindowController::current()) tour->close();
        if (QWidget* main = MainWindowController::current()) main->close();
        TestSupport::spin(100);
        AppQuit::setEndForTesting({});
    }
    QWidget* mainWindow(MainSection section) {
        MainWindowController::show(section);
        QWidget* w = MainWindowController::current();
        return w && activate(w) ? w : nullptr;
    }
};

} // namespace

TEST_F(MainMenuX11, TheWindowsCarryTheMenusAndAnswerTheirKeys) {
    QWidget* main = mainWindow(MainSection::home);
    ASSERT_TRUE(main);
    auto* bar = main->findChild<QMenuBar*>("mainMenu");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(titles(bar->actions()), (QStringList{"Framelux", "Edit", "Window", "Help"}));
    QList<QMenu*> menus;
    for (QAction* a : bar->actions()) menus << a->menu();
    EXPECT_EQ(titles(menus[0]->actions()),
              (QStringList{"About Framelux", "-", QString::fromUtf8("Settings\u2026 Ctrl+,"), "-", "Quit Framelux Ctrl+Q"}));
    EXPECT_EQ(titles(menus[1]->actions()), (QStringList{"Undo Ctrl+Z", "Redo Ctrl+Shift+Z", "-", "Cut Ctrl+X",
                                                         "Copy Ctrl+C", "Paste Ctrl+V", "Select All Ctrl+A"}));
    EXPECT_EQ(titles(menus[2]->actions()), (QStringList{"Close Window Ctrl+W"}));
    EXPECT_EQ(titles(menus[3]->actions()), (QStringList{"Welcome Tour", "Contact Support"}));

    // Ctrl+, in the main window opens Settings.
    press("ctrl+comma");
    EXPECT_TRUE(waitUntil([] { return MainNavigation::shared().section() == MainSection::settings; }));

    // An annotation editor carries the same menus; Ctrl+, there brings the
    // main window to Settings, and Ctrl+W closes the editor.
    MainNavigation::shared().setSection(MainSection::home);
    auto model = std::make_shared<EditorModel>(picture(), 1);
    EditorWindowController::present(model);
    ASSERT_EQ(EditorWindowController::windows().size(), 1);
    QPointer<EditorWindow> editor = EditorWindowController::windows().front();
    ASSERT_TRUE(activate(editor));
    auto* editorBar = editor->findChild<QMenuBar*>("mainMenu");
    ASSERT_TRUE(editorBar);
    EXPECT_EQ(titles(editorBar->actions()), titles(bar->actions()));
    EXPECT_LT(editorBar->geometry().bottom(), editor->findChild<QWidget*>("toolbarSlot")->geometry().top());
    press("ctrl+comma");
    EXPECT_TRUE(waitUntil([] { return MainNavigation::shared().section() == MainSection::settings; }));
    ASSERT_TRUE(activate(editor));
    press("ctrl+w");
    EXPECT_TRUE(waitUntil([&] { return EditorWindowController::windows().isEmpty(); }));

    // So does a video editor.
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    const QString movie = MovieFixtures::scratchFolder("menu") + "/Clip.mp4";
    ASSERT_TRUE(MovieFixtures::makePlayerMovie(movie, {320, 180}, 1, "none"));
    VideoEditorWindowController::open(movie);
    ASSERT_TRUE(waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000));
    QPointer<VideoEditorWindow> video = VideoEditorWindowController::windows().back();
    ASSERT_TRUE(activate(video));
    auto* videoBar = video->findChild<QMenuBar*>("mainMenu");
    ASSERT_TRUE(videoBar);
    EXPECT_TRUE(videoBar->isVisible());
    EXPECT_EQ(titles(videoBar->actions()), titles(bar->actions()));
    press("ctrl+w");
    EXPECT_TRUE(waitUntil([] { return VideoEditorWindowController::windows().isEmpty(); }));

        // A window without a menu bar answers the keys too.
    TextResultWindowController::show("Some text", {});
    ASSERT_EQ(TextResultWindowController::controllers().size(), 1);
    QWidget* text = TextResultWindowController::controllers().front()->window();
    ASSERT_TRUE(activate(text));
    press("ctrl+w");
    EXPECT_TRUE(waitUntil([] { return TextResultWindowController::controllers().isEmpty(); }));

    // Ctrl+Q quits (once).
    ASSERT_TRUE(activate(main));
    EXPECT_EQ(quits, 0);
    press("ctrl+q");
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
}

TEST_F(MainMenuX11, EntriesDoWhatTheySayWhenClicked) {
    QWidget* main = mainWindow(MainSection::home);
    ASSERT_TRUE(main);

    // Help › Welcome Tour opens the tour; Ctrl+W there closes it.
    ASSERT_TRUE(choose(main, "Help", "Welcome Tour"));
    ASSERT_TRUE(waitUntil([] { return OnboardingWindowController::current() != nullptr; }));
    QPointer<OnboardingWindow> tour = OnboardingWindowController::current();
    ASSERT_TRUE(activate(tour));
    press("ctrl+w");
    EXPECT_TRUE(waitUntil([&] { return !tour || !tour->isVisible(); }));

    // Help › Contact Support shows the support page.
    ASSERT_TRUE(activate(main));
    ASSERT_TRUE(choose(main, "Help", "Contact Support"));
    EXPECT_TRUE(waitUntil([] { return MainNavigation::shared().section() == MainSection::support; }));

    // Framelux › About Framelux shows the About box.
    ASSERT_TRUE(choose(main, "Framelux", "About Framelux"));
    QMessageBox* about = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "About Framelux") about = qobject_cast<QMessageBox*>(w);
        return about != nullptr;
    }));
    about->close();

    // Edit › Select All and Edit › Cut act on the focused text field.
    ASSERT_TRUE(activate(main));
    ASSERT_TRUE(choose(main, "Framelux", QString::fromUtf8("Settings\u2026")));
    ASSERT_TRUE(waitUntil([] { return MainNavigation::shared().section() == MainSection::settings; }));
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QLineEdit* f : main->findChildren<QLineEdit*>())
            if (f->isVisible() && f->isEnabled() && !f->isReadOnly()) field = f;
        return field != nullptr;
    }));
    clickAt(field->mapToGlobal(field->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    xdotool({"type", "menu words"});
    ASSERT_TRUE(waitUntil([&] { return field->text() == "menu words"; }));
    ASSERT_TRUE(choose(main, "Edit", "Select All"));
    EXPECT_TRUE(waitUntil([&] { return field->selectedText() == "menu words"; }));
    ASSERT_TRUE(choose(main, "Edit", "Cut"));
    EXPECT_TRUE(waitUntil([&] { return field->text().isEmpty(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "menu words");
    ASSERT_TRUE(choose(main, "Edit", "Undo"));
    EXPECT_TRUE(waitUntil([&] { return field->text() == "menu words"; }));

    // In the annotation editor, Edit › Undo and Redo reach the drawing.
    auto model = std::make_shared<EditorModel>(picture(), 1);
    EditorWindowController::present(model);
    QPointer<EditorWindow> editor = EditorWindowController::windows().front();
    ASSERT_TRUE(activate(editor));
    model->addAnnotation(Annotation(EditorTool::rect, {20, 20}, {120, 90}));
    ASSERT_EQ(model->annotations().size(), 1u);
    ASSERT_TRUE(choose(editor, "Edit", "Undo"));
    EXPECT_TRUE(waitUntil([&] { return model->annotations().empty(); }));
    ASSERT_TRUE(choose(editor, "Edit", "Redo"));
    EXPECT_TRUE(waitUntil([&] { return model->annotations().size() == 1u; }));

    // Window › Close Window closes the window it was chosen in.
    ASSERT_TRUE(choose(editor, "Window", "Close Window"));
    EXPECT_TRUE(waitUntil([&] { return EditorWindowController::windows().isEmpty(); }));
    ASSERT_TRUE(activate(main));
    ASSERT_TRUE(choose(main, "Window", "Close Window"));
    EXPECT_TRUE(waitUntil([] { return MainWindowController::current() == nullptr; }));
    EXPECT_EQ(quits, 0);
}

// The menu bar takes the appearance's colours with the rest of the window:
// no light strip over a dark window. Pictures of the main window and an
// editor, light and dark, go to the artifacts folder for a look by eye.
TEST_F(MainMenuX11, TheMenuBarFollowsTheAppearance) {
    FakeAppearance appearance(Appearance::Scheme::light);
    Appearance::setCurrent(&appearance);
    ThemePalette::follow();
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    QWidget* main = mainWindow(MainSection::home);
    ASSERT_TRUE(main);
    EditorWindowController::present(std::make_shared<EditorModel>(picture(), 1));
    EditorWindow* editor = EditorWindowController::windows().front();
    ASSERT_TRUE(activate(editor));
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        appearance.setScheme(scheme);
        TestSupport::spin(300);
        const bool dark = scheme == Appearance::Scheme::dark;
        for (QWidget* window : {main, static_cast<QWidget*>(editor)}) {
            auto* bar = window->findChild<QMenuBar*>("mainMenu");
            ASSERT_TRUE(bar);
            const QImage strip = bar->grab().toImage();
            const double lightness = QColor(strip.pixel(strip.width() - 4, strip.height() / 2)).lightnessF();
            if (dark) EXPECT_LT(lightness, 0.35) << window->windowTitle().toStdString();
            else EXPECT_GT(lightness, 0.75) << window->windowTitle().toStdString();
            const QString file = QStringLiteral("%1/menu-%2-%3.png")
                                     .arg(folder, window == main ? "main" : "editor", dark ? "dark" : "light");
            EXPECT_TRUE(window->grab().save(file));
            std::cout << "saved " << file.toStdString() << "\n";
        }
    }
    appearance.setScheme(Appearance::Scheme::light);
    ThemePalette::stopFollowing();
    Appearance::setCurrent(nullptr);
}

} // namespace inMainMenuX11Test
