// Glowing buttons beside other controls, in the real windows on the X
// server: a real click where a button's glow lies over a control reaches
// that control and never presses the button. Every glowing button of each
// window is checked against every control its glow overlaps.

#include "Capture/CaptureTestSupport.h"
#include "Editor/EditorX11TestSupport.h"
#include "Main/MainNavigation.h"
#include "Main/MainRootView.h"
#include "Main/MainWindowController.h"
#include "Main/Onboarding/OnboardingView.h"
#include "Main/Onboarding/OnboardingWindow.h"
#include "Main/Settings/SettingsView.h"
#include "Main/ThemeButtons.h"
#include "Platform/Defaults.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Platform/PermissionProbe.h"
#include "Recording/VideoEditor/ExportBar.h"
#include "Recording/VideoEditor/VideoInspector.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"
#include "TestSupport.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QLineF>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QWindow>
#include <gtest/gtest.h>
#include <functional>
#include <iostream>
#include <set>

namespace inGlowButtonX11Test {

namespace {

bool isControl(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
           qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTextEdit*>(w) ||
           qobject_cast<QPlainTextEdit*>(w) || w->focusPolicy() != Qt::NoFocus;
}

// The part of the widget's rectangle its ancestors let show, in global
// coordinates.
QRect shownRect(QWidget* w) {
    QRect r(w->mapToGlobal(QPoint()), w->size());
    for (QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
        r &= QRect(a->mapToGlobal(QPoint()), a->size());
        if (a->isWindow()) break;
    }
    return r;
}

QPainterPath capsuleOnScreen(GlowButton* b, double grow) {
    const QRectF r = b->capsuleRect().adjusted(-grow, -grow, grow, grow).translated(b->mapToGlobal(QPoint()));
    QPainterPath path;
    const double radius = r.height() / 2;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A point of the control, inside the button's rectangle and at least 3
// pixels off its capsule: where the glow lies over the control.
std::optional<QPoint> glowOver(GlowButton* b, QWidget* control) {
    if (!b->isVisible() || !control->isVisible()) return std::nullopt;
    const QRect shared = shownRect(control) & shownRect(b);
    if (shared.width() < 3 || shared.height() < 3) return std::nullopt;
    const QPainterPath capsule = capsuleOnScreen(b, 3);
    const QRect in = shared.adjusted(1, 1, -1, -1);
    // The control's nearest reach to the capsule first: that is where a
    // stray click lands.
    const QPointF c = capsuleOnScreen(b, 0).boundingRect().center();
    std::optional<QPoint> best;
    double bestDistance = 1e9;
    for (int y = in.top(); y <= in.bottom(); y += 2)
        for (int x = in.left(); x <= in.right(); x += 2) {
            const QPoint p(x, y);
            if (capsule.contains(QPointF(p))) continue;
            const double d = QLineF(QPointF(p), c).length();
            if (d < bestDistance) {
                bestDistance = d;
                best = p;
            }
        }
    return best;
}

struct Overlap {
    QPointer<GlowButton> button;
    QPointer<QWidget> control;
    QString name() const {
        const auto named = [](QObject* o) {
            return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
        };
        QString label = button->text().isEmpty() ? named(button) : button->text();
        QString what = named(control);
        if (auto* ab = qobject_cast<QAbstractButton*>(control.data()); ab && !ab->text().isEmpty())
            what += " \"" + ab->text() + "\"";
        if (!control->accessibleName().isEmpty()) what += " (" + control->accessibleName() + ")";
        return label + " / " + what;
    }
};

std::vector<Overlap> overlaps(QWidget* window) {
    std::vector<Overlap> found;
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    // GlowButton declares no meta-object of its own: qobject_cast would take
    // every button for one.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        auto* b = dynamic_cast<GlowButton*>(button);
        if (!b || !b->isVisible() || b->capsuleRect().isEmpty()) continue;
        for (QWidget* w : all) {
            if (w == b || w->isWindow() || !w->isVisible() || b->isAncestorOf(w) || w->isAncestorOf(b) ||
                w == b->glowLayer() || !isControl(w))
                continue;
            // A part of a control counts as the control.
            bool part = false;
            for (QWidget* a = w->parentWidget(); a && a != window; a = a->parentWidget())
                if (isControl(a) && !a->isAncestorOf(b)) part = true;
            if (part) continue;
            if (glowOver(b, w)) found.push_back({b, w});
        }
    }
    return found;
}

// Which widget a press reaches first, and the presses of glowing buttons.
struct PressSpy : QObject {
    QPointer<QWidget> first;
    int glowPresses = 0;
    PressSpy() { qApp->installEventFilter(this); }
    ~PressSpy() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress && o->isWidgetType() && !first) first = static_cast<QWidget*>(o);
        return false;
    }
};

void clickAt(QPoint p) {
    EditorX11Test::xdotool(EditorX11Test::at(p) + QStringList{"sleep", "0.05", "click", "1"});
}

// Leaves whatever the click opened, as a user does: Esc to a pop-up or a
// dialog.
void dismissPopups() {
    for (int i = 0; i < 3 && (QApplication::activePopupWidget() || QApplication::activeModalWidget()); ++i) {
        EditorX11Test::xdotool({"key", "Escape"});
        TestSupport::waitUntil([] { return !QApplication::activePopupWidget() && !QApplication::activeModalWidget(); },
                               2000);
    }
    TestSupport::spin(100);
}

// Clicks every place of `window` where a glow lies over a control, as the
// window shows them (a click may change what shows); returns the places.
QStringList clickEveryGlowOverAControl(QWidget* window) {
    QStringList done;
    std::set<std::pair<QWidget*, QWidget*>> clicked;
    for (int round = 0; round < 40; ++round) {
        std::optional<Overlap> next;
        for (const Overlap& o : overlaps(window))
            if (!clicked.count({o.button.data(), o.control.data()})) {
                next = o;
                break;
            }
        if (!next) break;
        clicked.insert({next->button.data(), next->control.data()});
        const QString name = next->name();
        const std::optional<QPoint> at = glowOver(next->button, next->control);
        if (!at) continue;
        PressSpy spy;
        int pressed = 0;
        const QMetaObject::Connection counting =
            QObject::connect(next->button, &QAbstractButton::pressed, [&] { ++pressed; });
        clickAt(*at);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !spy.first.isNull(); }, 3000)) << name.toStdString();
        TestSupport::spin(100);
        QObject::disconnect(counting);
        EXPECT_EQ(pressed, 0) << "the glow took the click: " << name.toStdString();
        if (next->control && spy.first)
            EXPECT_TRUE(spy.first == next->control || next->control->isAncestorOf(spy.first))
                << name.toStdString() << ": the press went to "
                << spy.first->metaObject()->className() << " " << spy.first->objectName().toStdString();
        done << name;
        dismissPopups();
    }
    return done;
}

// The buttons already tried, guarded: a button destroyed with its page or
// tab frees its address, and a button built later (the About tab's, right
// after the Automation tab and its button are deleted) may get it; a bare
// address would take the new button for one already tried.
using Tried = QList<QPointer<QWidget>>;

bool wasTried(const Tried& tried, QWidget* button) {
    return std::any_of(tried.begin(), tried.end(), [button](const QPointer<QWidget>& t) { return t == button; });
}

// How a glowing button shows, for a failure's message.
QString describe(GlowButton* b, const Tried& tried) {
    const QRect shown = shownRect(b);
    return QStringLiteral("%1: %2, capsule %3x%4, shown %5x%6 at %7,%8%9")
        .arg(b->text(), b->isVisible() ? "visible" : "hidden")
        .arg(b->capsuleRect().width()).arg(b->capsuleRect().height())
        .arg(shown.width()).arg(shown.height()).arg(shown.x()).arg(shown.y())
        .arg(wasTried(tried, b) ? ", tried" : "");
}

// Clicks each glowing button of `window` once just off its capsule, inside
// the button's rectangle at a rounded end's corner: no button may take it.
// Returns the buttons tried.
QStringList clickBesideEveryCapsule(QWidget* window, Tried& tried) {
    QStringList done;
    for (int round = 0; round < 40; ++round) {
        GlowButton* next = nullptr;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (auto* b = dynamic_cast<GlowButton*>(button);
                b && b->isVisible() && !b->capsuleRect().isEmpty() && !wasTried(tried, b) &&
                shownRect(b).contains(QRect(b->mapToGlobal(b->capsuleRect().topLeft().toPoint()), QSize(2, 2)))) {
                next = b;
                break;
            }
        if (!next) break;
        tried << next;
        const QPointer<GlowButton> kept = next; // a click that took would act (and may close the page)
        const QString name = next->text().isEmpty() ? next->objectName() : next->text();
        const QPointF corner = next->capsuleRect().topLeft() + QPointF(1, 1);
        EXPECT_FALSE(capsuleOnScreen(next, 0).contains(QPointF(next->mapToGlobal(corner.toPoint()))));
        int pressed = 0;
        const QMetaObject::Connection counting = QObject::connect(next, &QAbstractButton::pressed, [&] { ++pressed; });
        clickAt(next->mapToGlobal(corner.toPoint()));
        TestSupport::spin(250);
        if (kept) QObject::disconnect(counting);
        EXPECT_EQ(pressed, 0) << "\"" << name.toStdString() << "\" took a click off its capsule";
        done << name;
        dismissPopups();
    }
    return done;
}

QString editorMovie() {
    static const QString made = [] {
        const QString path = Paths::historyFolder() + "/Glow.mp4";
        QDir().mkpath(Paths::historyFolder());
        EXPECT_TRUE(MovieFixtures::makePlayerMovie(path, {640, 360}, 3));
        return path;
    }();
    return made;
}

void activate(QWidget* w) {
    TestSupport::output("xdotool", {"windowactivate", "--sync", QString::number(w->winId())});
    TestSupport::spin(200);
}

} // namespace

// The video editor at its default size: the export bar (where the ▾ of
// the codec picker lay under "Export Video"'s glow and a click there
// exported) and the captions section; a click on the capsule still exports.
TEST(GlowButtonX11, EditorGlowsLetClicksThrough) {
    REQUIRE_X_SERVER();
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    CaptureTest::QuickAccessSpy quickAccess;
    CaptureTest::freshSettings();
    Defaults::shared().set("showQuickAccess", false);
    Defaults::shared().set("playSound", false);
    VideoEditorWindowController::open(editorMovie());
    ASSERT_TRUE(TestSupport::waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000));
    VideoEditorWindow* window = VideoEditorWindowController::windows().back();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return window->isVisible() && window->windowHandle()->isExposed() && window->model().isLoaded();
    }, 20000));
    activate(window);
    auto* bar = window->findChild<ExportBar*>();
    ASSERT_TRUE(bar);
    VideoEditorModel& model = window->model();

    QStringList places;
    // At each size: HEVC offered (the picker takes the click) and not
    // (the picker rests greyed out).
    for (int size : {0, 2}) {
        bar->sizePicker()->setCurrentIndex(size);
        emit bar->sizePicker()->activated(size);
        TestSupport::spin(100);
        // The ▾ of the codec picker, at its right end, nearest the button.
        QComboBox* codec = bar->codecPicker();
        GlowButton* button = bar->exportButton();
        const QRect glow = shownRect(button);
        const QRect picker = shownRect(codec);
        ASSERT_TRUE(glow.intersects(picker)) << "the glow no longer reaches the picker; pick another neighbour";
        const QPoint arrow(picker.right() - 6, picker.center().y());
        PressSpy spy;
        clickAt(arrow);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !spy.first.isNull(); }, 3000));
        if (codec->isEnabled())
            EXPECT_TRUE(TestSupport::waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
        TestSupport::spin(300);
        EXPECT_FALSE(model.isExporting()) << "size " << size;
        EXPECT_FALSE(model.exportedBytes().has_value()) << "size " << size;
        dismissPopups();
        places << clickEveryGlowOverAControl(window);
    }
    // The section with the glowing "Transcribe" beside the language picker.
    auto* inspector = window->findChild<VideoInspector*>();
    for (int at : {1, 2, 3}) {
        QScrollBar* scroll = inspector->scrollArea()->verticalScrollBar();
        scroll->setValue(scroll->maximum() * at / 3);
        TestSupport::spin(100);
        places << clickEveryGlowOverAControl(window);
    }
    Tried tried;
    const QStringList capsules = clickBesideEveryCapsule(window, tried);
    std::cout << "capsules in the editor: " << capsules.join("; ").toStdString() << "\n";
    EXPECT_TRUE(capsules.contains("Export Video"));
    places.removeDuplicates();
    std::cout << "glows over controls in the editor: " << places.join("; ").toStdString() << "\n";
    EXPECT_TRUE(places.filter("Export Video / exportCodec").size() == 1) << places.join("; ").toStdString();
    EXPECT_FALSE(model.isExporting());
    EXPECT_FALSE(model.exportedBytes().has_value());

    // The capsule, near its end, still exports.
    GlowButton* button = bar->exportButton();
    const QRectF capsule = button->capsuleRect();
    clickAt(button->mapToGlobal(QPoint(int(capsule.left() + capsule.height() / 2), int(capsule.center().y()))));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return model.exportedBytes().has_value(); }, 60000));

    VideoEditorWindowController::closeAll();
    qunsetenv("FRAMELUX_AUDIO_OUTPUT");
}

// The main window's pages and the welcome tour: every glowing button that
// sits beside a control lets the clicks on that control through.
TEST(GlowButtonX11, MainWindowAndTourGlowsLetClicksThrough) {
    REQUIRE_X_SERVER();
    FakePermissionProbe permissions; // nothing granted: the "Allow" buttons show
    PermissionProbe::setCurrent(&permissions);
    Defaults::shared().remove(MainWindowController::kFrameKey);
    QStringList places, capsules, arrivals; // arrivals: the glowing buttons as each page arrived
    Tried tried;
    struct Page {
        MainSection section;
        std::optional<SettingsTab> tab;
    };
    for (const Page& page : {Page{MainSection::home, {}}, Page{MainSection::explore, {}}, Page{MainSection::agents, {}},
                             Page{MainSection::support, {}}, Page{MainSection::settings, SettingsTab::recording},
                             Page{MainSection::settings, SettingsTab::automation},
                             Page{MainSection::settings, SettingsTab::about}}) {
        if (page.tab) MainNavigation::shared().setSettingsTab(*page.tab);
        MainWindowController::show(page.section);
        QWidget* w = MainWindowController::current();
        ASSERT_TRUE(w && QTest::qWaitForWindowExposed(w));
        activate(w);
        // The page slides in, and a settings tab after it.
        auto* stage = w->findChild<PageStage*>();
        ASSERT_TRUE(stage);
        const auto arrived = [&] {
            if (stage->pageSection() != page.section || stage->isSwitching()) return false;
            if (!page.tab) return true;
            auto* settings = qobject_cast<SettingsView*>(stage->page());
            return settings && MainNavigation::shared().settingsTab() == *page.tab && !settings->isAnimating();
        };
        ASSERT_TRUE(TestSupport::waitUntil(arrived, 8000));
        for (QAbstractButton* button : w->findChildren<QAbstractButton*>())
            if (auto* b = dynamic_cast<GlowButton*>(button)) arrivals << describe(b, tried);
        // Down the page, a screenful at a time.
        QList<QScrollArea*> areas;
        for (QScrollArea* a : w->findChildren<QScrollArea*>())
            if (a->isVisible() && a->verticalScrollBar()->maximum() > 0) areas << a;
        places << clickEveryGlowOverAControl(w);
        capsules << clickBesideEveryCapsule(w, tried);
        for (QScrollArea* a : areas)
            for (int step = 1; step <= 4 && a; ++step) {
                a->verticalScrollBar()->setValue(a->verticalScrollBar()->maximum() * step / 4);
                TestSupport::spin(150);
                if (MainWindowController::current() != w) break;
                places << clickEveryGlowOverAControl(w);
                capsules << clickBesideEveryCapsule(w, tried);
            }
    }
    if (QWidget* w = MainWindowController::current()) delete w;

    for (const char* key : {"onboarded", "statsAsked"}) Defaults::shared().remove(key);
    OnboardingWindowController::show();
    QPointer<OnboardingWindow> tour = OnboardingWindowController::current();
    ASSERT_TRUE(tour && QTest::qWaitForWindowExposed(tour));
    activate(tour);
    for (int page = 0; page < 8 && tour; ++page) {
        TestSupport::waitUntil([&] { return !tour->view()->isSwitching(); }, 3000);
        TestSupport::spin(100);
        places << clickEveryGlowOverAControl(tour);
        capsules << clickBesideEveryCapsule(tour, tried);
        if (!tour || !tour->view()->rightButton()) break;
        tour->view()->go(1);
    }
    if (tour) delete tour.data();
    PermissionProbe::setCurrent(nullptr);
    places.removeDuplicates();
    std::cout << "glows over controls: " << places.join("; ").toStdString() << "\n";
    std::cout << "capsules: " << capsules.join("; ").toStdString() << "\n";
    // The pages' calls to action were all there to try.
    for (const char* expected : {"Check Now", "Get Started", "Continue"})
        EXPECT_TRUE(capsules.contains(expected)) << expected << " in " << capsules.join("; ").toStdString()
                                                 << "\nthe pages' glowing buttons as they arrived:\n"
                                                 << arrivals.join("\n").toStdString();
}

} // namespace inGlowButtonX11Test
