// The Capture tab in the settings page on a real X server, driven by
// xdotool: format pills bringing and taking the quality row, the template
// field typed into and its chips, the counter row following the text, a
// padding drag that writes the settings file once (read back by Python),
// and light and dark pictures for a look by eye.

#include "Main/MainRootView.h"
#include "Main/MainWindowController.h"
#include "Main/Settings/BeautifyCard.h"
#include "Main/Settings/CaptureTab.h"
#include "Main/Settings/FileNameCard.h"
#include "Main/Settings/PillPicker.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingsView.h"
#include "Main/Settings/SlidingRow.h"
#include "Main/ThemeButtons.h"
#include "Platform/Appearance.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Settings/PresetStore.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

namespace inCaptureX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

// A key of the settings file as Python reads it from disk.
QString fromFile(const char* key) {
    return run("python3", {"-c", "import json,sys; print(json.load(open(sys.argv[1])).get(sys.argv[2]))",
                           Defaults::shared().filePath(), QString::fromUtf8(key)})
        .trimmed();
}

// Waits for this process to store the value, then reads it back from disk
// ("None" for no value).
bool storedAndOnDisk(const char* key, const QString& expected) {
    const QString k = QString::fromUtf8(key);
    const auto here = [&] {
        return Defaults::shared().hasUserValue(k) ? Defaults::shared().object(k).toString() : QStringLiteral("None");
    };
    return TestSupport::waitUntil([&] { return here() == expected; }, 3000) && fromFile(key) == expected;
}

// The presets as the settings file holds them (other settings, such as the
// usage counts, may be written meanwhile).
QString presetsOnDisk() {
    return run("python3", {"-c", "import json,sys; d=json.load(open(sys.argv[1])); "
                                 "print(d.get('beautifyPresetsJSON'), d.get('beautifyActivePresetID'))",
                           Defaults::shared().filePath()})
        .trimmed();
}

QPointF handleCentre(QSlider* slider) {
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.subControls = QStyle::SC_All;
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.tickPosition = slider->tickPosition();
    opt.upsideDown = false;
    return QRectF(slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider)).center();
}

PillPickerBase* pickerOf(SettingRow* row) {
    for (QWidget* w : row->findChildren<QWidget*>())
        if (auto* picker = dynamic_cast<PillPickerBase*>(w)) return picker;
    return nullptr;
}

struct CaptureX11 : ::testing::Test {
    FakePermissionProbe permissions;
    void SetUp() override {
        REQUIRE_X_SERVER();
        Prefs::registerDefaults();
        PermissionProbe::setCurrent(&permissions);
        for (const char* key : {"imageFormat", "filenameTemplate", "captureCounter", "jpegQuality"})
            Defaults::shared().remove(QString::fromUtf8(key));
        Defaults::shared().remove(MainWindowController::kFrameKey);
        MainNavigation::shared().setSettingsHighlight(std::nullopt);
        MainNavigation::shared().setSettingsTab(SettingsTab::capture);
        MainNavigation::shared().setSection(MainSection::home);
    }
    void TearDown() override {
        if (QWidget* w = MainWindowController::current()) delete w;
        PermissionProbe::setCurrent(nullptr);
        MainNavigation::shared().setSettingsTab(SettingsTab::general);
    }
    CaptureSettingsTab* openTab() {
        MainWindowController::show(MainSection::settings);
        QWidget* w = MainWindowController::current();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        run("xdotool", {"windowactivate", "--sync", QString::number(w->winId())});
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        auto* stage = w->findChild<PageStage*>();
        CaptureSettingsTab* tab = nullptr;
        TestSupport::waitUntil(
            [&] {
                page = w->findChild<SettingsView*>();
                tab = w->findChild<CaptureSettingsTab*>();
                return !stage->isSwitching() && page && !page->isAnimating() && tab;
            },
            3000);
        TestSupport::spin(100);
        return tab;
    }
    // Scrolls the widget into view and moves the pointer to a point of it.
    void pointAt(QWidget* w, QPointF at) {
        page->scrollArea()->ensureWidgetVisible(w, 10, 40);
        // The page glides to it, and rows above may still be laid out anew
        // (on a busy machine a row lands a few frames late): the place is
        // read once it has stood still for a moment.
        QPoint last = w->mapToGlobal(at.toPoint());
        QElapsedTimer still;
        still.start();
        TestSupport::waitUntil([&] {
            const QPoint now = w->mapToGlobal(at.toPoint());
            if (now != last || page->isAnimating()) {
                last = now;
                still.restart();
            }
            return still.elapsed() >= 200;
        }, 5000);
        const QPoint g = w->mapToGlobal(at.toPoint());
        run("xdotool", {"mousemove", "--sync", QString::number(g.x()), QString::number(g.y())});
    }
    void click(QWidget* w, QPointF at) {
        pointAt(w, at);
        run("xdotool", {"click", "1"});
    }
    void click(QWidget* w) { click(w, QRectF(w->rect()).center()); }
    SettingsView* page = nullptr;
};

} // namespace

TEST_F(CaptureX11, FormatPillsBringAndTakeTheQualityRow) {
    CaptureSettingsTab* tab = openTab();
    ASSERT_TRUE(tab);
    PillPickerBase* formats = pickerOf(tab->row("imageFormat"));
    EXPECT_FALSE(tab->row("imageQuality"));
    const int formatCardHeight = tab->row("srgb")->y();

    click(formats, formats->segment(1).center());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab->row("imageQuality"); }, 3000));
    auto* sliding = dynamic_cast<SlidingRow*>(tab->row("imageQuality")->parentWidget());
    ASSERT_TRUE(sliding);
    EXPECT_TRUE(sliding->isMoving()) << "it slides in";
    EXPECT_EQ(fromFile("imageFormat"), "jpg");
    EXPECT_EQ(tab->row("imageFormat")->detail(), "Small files for photos and the web.");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sliding->isMoving(); }, 2000));
    // The layout settles on the slide's last step a moment later on a busy machine.
    TestSupport::waitUntil([&] { return sliding->height() == tab->row("imageQuality")->height(); }, 2000);
    EXPECT_EQ(sliding->height(), tab->row("imageQuality")->height());
    EXPECT_GT(tab->row("srgb")->y(), formatCardHeight);

    click(formats, formats->segment(0).center());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !tab->row("imageQuality"); }, 3000));
    EXPECT_TRUE(sliding->isMoving()) << "gone at once, only its picture slides shut";
    EXPECT_EQ(fromFile("imageFormat"), "png");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sliding->height() == 0; }, 2000));
    EXPECT_EQ(tab->row("imageFormat")->detail(), "Lossless and sharp, the best for UI.");
}

TEST_F(CaptureX11, TypedTemplateChipsAndTheNextNumberRow) {
    Defaults::shared().set("filenameTemplate", "Shot");
    CaptureSettingsTab* tab = openTab();
    ASSERT_TRUE(tab);
    FileNameCard* card = tab->fileNameCard();
    click(card->chip("{time}"));
    ASSERT_TRUE(storedAndOnDisk("filenameTemplate", "Shot {time}"));

    click(card->templateField());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card->templateField()->hasFocus(); }, 2000));
    run("xdotool", {"key", "ctrl+a"});
    run("xdotool", {"type", "--delay", "10", "Run {counter}"});
    ASSERT_TRUE(storedAndOnDisk("filenameTemplate", "Run {counter}"));
    ASSERT_TRUE(card->stepper());
    Defaults::shared().set("captureCounter", 2);
    // The stepper hears of the new number on a later turn of the event
    // loop; until then its down button is off (the number it shows is the
    // least there is).
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return card->stepper()->downButton()->isEnabled() && !card->counterPlace()->isMoving(); }, 5000));
    click(card->stepper()->downButton());
    ASSERT_TRUE(storedAndOnDisk("captureCounter", "1"));
    EXPECT_EQ(card->exampleView()->text(), "Run 1.png");

    click(card->templateField());
    run("xdotool", {"key", "End", "BackSpace"});
    ASSERT_TRUE(storedAndOnDisk("filenameTemplate", "Run {counter"));
    EXPECT_FALSE(card->stepper());

    click(card->resetButton());
    ASSERT_TRUE(storedAndOnDisk("filenameTemplate", "None"));
    EXPECT_EQ(card->templateField()->text(), "Framelux {date} at {time}");
}

TEST_F(CaptureX11, APaddingDragIsShownAsItGoesAndWrittenOnceWhenLetGo) {
    PresetStore& store = PresetStore::shared();
    const qsizetype index = store.activeIndex();
    BeautifyPreset start = store.active();
    start.padding = 20;
    store.setPreset(index, start);
    CaptureSettingsTab* tab = openTab();
    ASSERT_TRUE(tab);
    SettingSlider* padding = tab->beautifyCard()->paddingSlider();
    QSlider* slider = padding->slider();
    int writes = 0;
    QObject::connect(&Defaults::shared(), &Defaults::changed, tab, [&](const QString& key) {
        if (key == "beautifyPresetsJSON" || key == "beautifyActivePresetID") ++writes;
    });

    // The pointer takes the handle (at 20 of 240) right in steps.
    pointAt(slider, handleCentre(slider));
    const QString before = presetsOnDisk();
    run("xdotool", {"mousedown", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return slider->isSliderDown(); }, 2000));
    QStringList labels;
    for (int step = 1; step <= 8; ++step) {
        run("xdotool", {"mousemove_relative", "--sync", "6", "0"});
        TestSupport::waitUntil([&] { return labels.isEmpty() || padding->valueText() != labels.back(); }, 300);
        labels << padding->valueText();
        EXPECT_EQ(store.active().padding, padding->valueText().toLongLong()) << "each step in the store's memory";
    }
    EXPECT_EQ(presetsOnDisk(), before) << "the presets on disk are left alone during the drag";
    EXPECT_EQ(writes, 0);
    run("xdotool", {"mouseup", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !slider->isSliderDown(); }, 2000));
    TestSupport::spin(50);
    EXPECT_EQ(writes, 1);
    EXPECT_GT(labels.back().toInt(), 20);
    const QString script = "import json,sys; d=json.load(open(sys.argv[1])); "
                           "p=json.loads(d['beautifyPresetsJSON']); a=d['beautifyActivePresetID']; "
                           "print([x['padding'] for x in p if x['id']==a][0])";
    EXPECT_EQ(run("python3", {"-c", script, Defaults::shared().filePath()}).trimmed(), padding->valueText());
}

TEST_F(CaptureX11, LightAndDarkPicturesForALookByEye) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    Defaults::shared().set("imageFormat", "jpg");
    Defaults::shared().set("filenameTemplate", "Framelux {date} at {time} {counter}");
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        const QString name = scheme == Appearance::Scheme::dark ? "dark" : "light";
        CaptureSettingsTab* tab = openTab();
        ASSERT_TRUE(tab);
        TestSupport::spin(300);
        QString file = QStringLiteral("%1/capture-tab-%2-whole.png").arg(folder, name);
        EXPECT_TRUE(tab->grab().save(file));
        std::cout << "saved " << file.toStdString() << "\n";
        file = QStringLiteral("%1/capture-tab-%2-window.png").arg(folder, name);
        EXPECT_TRUE(MainWindowController::current()->grab().save(file));
        std::cout << "saved " << file.toStdString() << "\n";
        for (const auto& [part, card] : {std::pair<QString, QWidget*>{"names", tab->fileNameCard()},
                                         std::pair<QString, QWidget*>{"beautify", tab->beautifyCard()}}) {
            page->scrollArea()->ensureWidgetVisible(card, 0, 0);
            TestSupport::spin(300);
            file = QStringLiteral("%1/capture-tab-%2-%3.png").arg(folder, name, part);
            EXPECT_TRUE(MainWindowController::current()->grab().save(file));
            std::cout << "saved " << file.toStdString() << "\n";
        }
        delete MainWindowController::current();
        Appearance::setCurrent(nullptr);
    }
}

} // namespace inCaptureX11Test
