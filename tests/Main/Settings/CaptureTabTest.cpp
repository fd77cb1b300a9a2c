// The Capture tab offscreen: its rows against their index records, the
// formats on offer and their details, the quality label and bad stored
// values, the file-name card (chips, example, counter row, Reset) and the
// beautify card (duplicate, delete, unknown styles, a drag shown in memory
// and saved on release, a name saved after a pause, an open editor following).

#include "Editor/EditorModel.h"
#include "Editor/SidebarBackgroundSections.h"
#include "Main/Settings/BeautifyCard.h"
#include "Main/Settings/CaptureTab.h"
#include "Main/Settings/FileNameCard.h"
#include "Main/Settings/PillPicker.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingInfo.h"
#include "Main/Settings/SlidingRow.h"
#include "Main/ThemeButtons.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Settings/PresetStore.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace inCaptureTabTest {

namespace {

const char* const kKeys[] = {"imageFormat",  "jpegQuality",    "scrollAxis",         "filenameTemplate",
                             "retinaSuffix", "captureCounter", "beautifyPresetsJSON", "beautifyActivePresetID",
                             "autoBeautify"};

struct CaptureTab : ::testing::Test {
    void SetUp() override {
        Prefs::registerDefaults();
        clear();
        CaptureSettingsTab::setEncoderCheck([](const QString& f) { return f != u"heic"; });
    }
    void TearDown() override {
        CaptureSettingsTab::setEncoderCheck(nullptr);
        Clock::setCurrent(nullptr);
        clear();
    }
    static void clear() {
        for (const char* key : kKeys) Defaults::shared().remove(QString::fromUtf8(key));
    }
    static QVariant stored(const char* key) { return Defaults::shared().object(QString::fromUtf8(key)); }
};

PillPickerBase* pickerOf(SettingRow* row) {
    for (QWidget* w : row->findChildren<QWidget*>())
        if (auto* picker = dynamic_cast<PillPickerBase*>(w)) return picker;
    return nullptr;
}

BeautifyPreset preset(const char* name, const char* style, qint64 padding, qint64 radius) {
    return {QUuid::createUuid(), QString::fromUtf8(name), QString::fromUtf8(style), padding, radius};
}

} // namespace

TEST_F(CaptureTab, EveryRowEqualsItsIndexRecordAndTheNotchRowIsNotOffered) {
    Defaults::shared().set("imageFormat", "jpg");
    Defaults::shared().set("filenameTemplate", "Shot {counter}");
    CaptureSettingsTab tab;
    int rows = 0;
    for (const SettingInfo& record : SettingInfo::index()) {
        if (record.tab != SettingsTab::capture) continue;
        ++rows;
        SettingRow* row = tab.row(record.id);
        ASSERT_TRUE(row) << record.id.toStdString();
        EXPECT_EQ(row->info(), record) << record.id.toStdString();
    }
    EXPECT_EQ(rows, 17);
    EXPECT_EQ(tab.findChildren<SettingRow*>().size(), 17);
    EXPECT_FALSE(tab.row("cropNotch"));
    EXPECT_FALSE(SettingInfo::offeredHere("cropNotch"));
    EXPECT_EQ(tab.row("downscaleRetina")->info().title, "Save HiDPI captures at 1\u00D7");
    EXPECT_EQ(tab.row("autoBeautify")->detail(),
              "Applies the active preset automatically. Hold Shift while capturing to skip it.");
    EXPECT_EQ(tab.row("beautifyPreset")->detail(), "Also in the editor and on every thumbnail\u2019s \u2728 wand.");
    EXPECT_EQ(tab.row("imageFormat")->detail(), "Small files for photos and the web.");
}

TEST_F(CaptureTab, FormatsFollowTheEncoderAndStoredValuesOutsideThemSelectNothing) {
    struct Case {
        bool heic, webp;
        QStringList titles;
    };
    for (const Case& c : {Case{false, false, {"PNG", "JPEG"}}, Case{false, true, {"PNG", "JPEG", "WebP"}},
                          Case{true, true, {"PNG", "JPEG", "HEIC", "WebP"}}}) {
        CaptureSettingsTab::setEncoderCheck([c](const QString& f) {
            return f == u"png" || f == u"jpg" || (f == u"heic" && c.heic) || (f == u"webp" && c.webp);
        });
        CaptureSettingsTab tab;
        PillPickerBase* picker = pickerOf(tab.row("imageFormat"));
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->titles(), c.titles);
        EXPECT_EQ(picker->width(), 64 * c.titles.size());
        EXPECT_EQ(picker->selectedIndex(), std::optional<int>(0));
        EXPECT_FALSE(tab.row("imageQuality")) << "png stored";
    }

    struct Detail {
        const char* stored;
        const char* detail;
    };
    for (const Detail& d : {Detail{"jpg", "Small files for photos and the web."},
                            Detail{"heic", "Half the size of JPEG at the same quality."},
                            Detail{"webp", "Small files the web loves."},
                            Detail{"png", "Lossless and sharp, the best for UI."},
                            Detail{"bmp", "Lossless and sharp, the best for UI."},
                            Detail{"JPG", "Lossless and sharp, the best for UI."}})
        EXPECT_EQ(CaptureSettingsTab::formatDetail(d.stored), d.detail) << d.stored;

    // Stored "bmp": no pill, the PNG detail, the quality row all the same,
    // and the value stays as stored.
    CaptureSettingsTab::setEncoderCheck(nullptr);
    Defaults::shared().set("imageFormat", "bmp");
    CaptureSettingsTab tab;
    EXPECT_EQ(pickerOf(tab.row("imageFormat"))->selectedIndex(), std::nullopt);
    EXPECT_EQ(tab.row("imageFormat")->detail(), "Lossless and sharp, the best for UI.");
    EXPECT_TRUE(tab.row("imageQuality"));
    Defaults::shared().set("imageFormat", "png");
    EXPECT_FALSE(tab.row("imageQuality"));
    EXPECT_EQ(tab.row("imageFormat")->detail(), "Lossless and sharp, the best for UI.");
    Defaults::shared().set("imageFormat", "jpg");
    EXPECT_TRUE(tab.row("imageQuality"));
    EXPECT_EQ(tab.row("imageFormat")->detail(), "Small files for photos and the web.");
}

TEST_F(CaptureTab, QualityLabelTruncatesAndBadValuesShowAtABoundUnwritten) {
    Defaults::shared().set("imageFormat", "jpg");
    struct Case {
        QVariant stored;
        const char* label;
        int position; // of 1000
    };
    const Case cases[] = {
        {0.3, "30%", 0},       {0.456, "45%", 223}, {0.57, "56%", 386},
        {1.0, "100%", 1000},   {0.9, "90%", 857},   {QString("x"), "30%", 0},
        {7, "100%", 1000},     {std::numeric_limits<double>::quiet_NaN(), "30%", 0},
        {-2.5, "30%", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Defaults::shared().set("jpegQuality", c.stored);
        const QVariant before = stored("jpegQuality");
        CaptureSettingsTab tab;
        SettingSlider* slider = tab.qualitySlider();
        ASSERT_TRUE(slider);
        EXPECT_EQ(slider->valueText(), c.label);
        EXPECT_EQ(slider->slider()->value(), c.position);
        const QVariant after = stored("jpegQuality");
        if (before.typeId() == QMetaType::Double && std::isnan(before.toDouble()))
            EXPECT_TRUE(std::isnan(after.toDouble()));
        else
            EXPECT_EQ(after, before);
    }
    EXPECT_EQ(CaptureSettingsTab::qualityText(0.57), "56%");
    EXPECT_EQ(CaptureSettingsTab::qualityText(0.456), "45%");

    // A drag writes when let go, not before.
    Defaults::shared().set("jpegQuality", 0.9);
    CaptureSettingsTab tab;
    QSlider* s = tab.qualitySlider()->slider();
    s->setSliderDown(true);
    s->setValue(500);
    EXPECT_EQ(tab.qualitySlider()->valueText(), "65%");
    EXPECT_DOUBLE_EQ(stored("jpegQuality").toDouble(), 0.9);
    s->setSliderDown(false);
    EXPECT_DOUBLE_EQ(stored("jpegQuality").toDouble(), 0.65);
}

TEST_F(CaptureTab, ScrollDirectionPillsAndAnUnknownAxis) {
    for (const auto& [value, index] : std::vector<std::pair<QString, std::optional<int>>>{
             {"auto", 0}, {"vertical", 1}, {"horizontal", 2}, {"diagonal", std::nullopt}}) {
        Defaults::shared().set("scrollAxis", value);
        CaptureSettingsTab tab;
        PillPickerBase* picker = pickerOf(tab.row("scrollDirection"));
        EXPECT_EQ(picker->titles(), QStringList({"Auto", "Vertical", "Horizontal"}));
        EXPECT_EQ(picker->width(), 250);
        EXPECT_EQ(picker->selectedIndex(), index) << value.toStdString();
        EXPECT_EQ(stored("scrollAxis").toString(), value);
    }
}

TEST_F(CaptureTab, ChipsAppendWithOneSpaceAndResetRemovesTheKey) {
    struct Case {
        std::optional<QString> stored;
        const char* token;
        const char* result;
    };
    for (const Case& c : {Case{"Shot", "{time}", "Shot {time}"}, Case{"Shot ", "{time}", "Shot {time}"},
                          Case{"", "{date}", "{date}"}, Case{std::nullopt, "{app}", "Framelux {date} at {time} {app}"},
                          Case{"{counter}", "{counter}", "{counter} {counter}"}}) {
        SCOPED_TRACE(c.result);
        if (c.stored) Defaults::shared().set("filenameTemplate", *c.stored);
        else Defaults::shared().remove("filenameTemplate");
        FileNameCard card;
        card.chip(c.token)->click();
        EXPECT_EQ(stored("filenameTemplate").toString(), c.result);
        EXPECT_EQ(card.templateField()->text(), c.result);
    }
    FileNameCard card;
    EXPECT_EQ(card.templateField()->placeholderText(), "Framelux {date} at {time}");
    card.resetButton()->click();
    EXPECT_FALSE(Defaults::shared().hasUserValue("filenameTemplate"));
    EXPECT_EQ(card.templateField()->text(), "Framelux {date} at {time}");
    card.resetButton()->click(); // nothing stored: nothing changes
    EXPECT_EQ(card.templateField()->text(), "Framelux {date} at {time}");
}

TEST_F(CaptureTab, ExampleNamesASampleCaptureAtTheClocksTime) {
    ManualClock clock(QDateTime(QDate(2025, 3, 7), QTime(9, 41, 5)));
    Clock::setCurrent(&clock);
    FileNameCard card;
    EXPECT_EQ(card.exampleView()->text(), "Framelux 2025-03-07 at 09.41.05.png");
    Defaults::shared().set("retinaSuffix", true);
    EXPECT_EQ(card.exampleView()->text(), "Framelux 2025-03-07 at 09.41.05@2x.png");
    Defaults::shared().set("retinaSuffix", false);
    Defaults::shared().set("imageFormat", "webp");
    EXPECT_EQ(card.exampleView()->text(), "Framelux 2025-03-07 at 09.41.05.webp");
    CaptureSettingsTab::setEncoderCheck([](const QString& f) { return f == u"png" || f == u"jpg"; });
    Defaults::shared().set("filenameTemplate", "{app} - {window} {counter}");
    Defaults::shared().set("captureCounter", 41);
    EXPECT_EQ(card.exampleView()->text(), "Firefox - Product Hunt 41.png");
    Defaults::shared().set("filenameTemplate", "");
    EXPECT_EQ(card.exampleView()->text(), "Framelux 2025-03-07 at 09.41.05.png");

    // FileNamer's guards hold for what the field may hold.
    Defaults::shared().set("filenameTemplate", "a/b\x01" "c");
    EXPECT_EQ(card.exampleView()->text(), "a-b-c.png");
    Defaults::shared().set("filenameTemplate", QString(10000, u'x'));
    EXPECT_EQ(card.templateField()->text().size(), 10000);
    EXPECT_EQ(card.exampleView()->text().toUtf8().size(), 255);
    EXPECT_TRUE(card.exampleView()->text().endsWith("x.png"));
}

// Keys show in the example at once; the settings file follows right after,
// with the newest text. A chip or Reset pressed before that acts on what
// was typed, and a card that goes first still stores it.
TEST_F(CaptureTab, TypedTemplateShowsAtOnceAndIsStoredRightAfter) {
    Defaults::shared().set("filenameTemplate", "Shot");
    auto card = std::make_unique<FileNameCard>();
    QLineEdit* field = card->templateField();
    field->setFocus();
    field->end(false);
    QTest::keyClicks(field, " A");
    EXPECT_TRUE(card->exampleView()->text().startsWith("Shot A")) << card->exampleView()->text().toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([] { return stored("filenameTemplate").toString() == "Shot A"; }, 1000));

    QTest::keyClicks(field, "B");
    card->chip("{time}")->click();
    EXPECT_EQ(stored("filenameTemplate").toString(), "Shot AB {time}");
    EXPECT_EQ(field->text(), "Shot AB {time}");

    QTest::keyClicks(field, "C");
    card->resetButton()->click();
    TestSupport::spin(50);
    EXPECT_FALSE(Defaults::shared().hasUserValue("filenameTemplate")) << "Reset is newer than the typing";

    field->end(false);
    QTest::keyClicks(field, "Z");
    const QString typed = field->text();
    card.reset();
    EXPECT_EQ(stored("filenameTemplate").toString(), typed);
}

TEST_F(CaptureTab, NextNumberRowFollowsTheTemplateAndStopsAtItsEnds) {
    Defaults::shared().set("filenameTemplate", "Shot");
    FileNameCard card;
    EXPECT_FALSE(card.stepper());
    card.templateField()->setFocus();
    card.templateField()->end(false);
    QTest::keyClicks(card.templateField(), " {counter}");
    EXPECT_TRUE(TestSupport::waitUntil([] { return stored("filenameTemplate").toString() == "Shot {counter}"; }, 1000));
    ASSERT_TRUE(card.stepper());
    EXPECT_TRUE(card.findChildren<SettingRow*>().size() == 3);
    QTest::keyClick(card.templateField(), Qt::Key_Backspace);
    EXPECT_FALSE(card.stepper()) << "deleting the token takes the row away";
    EXPECT_EQ(stored("captureCounter").toInt(), 1) << "unchanged while hidden";

    card.chip("{counter}")->click();
    CounterStepper* stepper = card.stepper();
    ASSERT_TRUE(stepper);
    Defaults::shared().set("captureCounter", 2);
    stepper->downButton()->click();
    EXPECT_EQ(stored("captureCounter").toInt(), 1);
    EXPECT_FALSE(stepper->downButton()->isEnabled());
    stepper->downButton()->click();
    EXPECT_EQ(stored("captureCounter").toInt(), 1);
    Defaults::shared().set("captureCounter", 999998);
    stepper->upButton()->click();
    EXPECT_EQ(stored("captureCounter").toInt(), 999999);
    stepper->upButton()->click();
    EXPECT_EQ(stored("captureCounter").toInt(), 999999);
    EXPECT_EQ(stepper->value(), 999999);
}

TEST_F(CaptureTab, DuplicateDeleteAndTheLastPresetKept) {
    PresetStore store;
    store.setPresets({preset("Ocean", "glassOcean", 40, 9), preset("Plain", "white", 0, 0)});
    store.setActiveID(store.presets()[0].id);
    BeautifyCard card(store);
    EXPECT_EQ(card.presetMenu()->count(), 2);
    EXPECT_EQ(card.presetMenu()->currentText(), "Ocean");
    EXPECT_EQ(card.deleteButton()->toolTip(), "Delete this preset");
    EXPECT_TRUE(card.deleteButton()->isEnabled());

    card.duplicateButton()->click();
    ASSERT_EQ(store.presets().size(), 3u);
    const BeautifyPreset copy = store.active();
    EXPECT_EQ(copy.name, "Ocean copy");
    EXPECT_EQ(copy.id, store.presets().back().id);
    EXPECT_EQ(std::tie(copy.style, copy.padding, copy.radius),
              std::tie(store.presets()[0].style, store.presets()[0].padding, store.presets()[0].radius));
    EXPECT_EQ(card.presetMenu()->currentIndex(), 2);
    EXPECT_EQ(card.nameField()->text(), "Ocean copy");
    EXPECT_TRUE(BeautifyPreset::decodeList(stored("beautifyPresetsJSON").toString().toUtf8())->size() == 3);

    card.deleteButton()->click();
    EXPECT_EQ(store.presets().size(), 2u);
    EXPECT_EQ(store.activeID(), store.presets()[0].id);
    EXPECT_EQ(card.presetMenu()->currentText(), "Ocean");
    card.deleteButton()->click();
    EXPECT_EQ(store.presets().size(), 1u);
    EXPECT_FALSE(card.deleteButton()->isEnabled());
    EXPECT_EQ(card.presetMenu()->count(), 1);
}

TEST_F(CaptureTab, StylesShownAsStoredAndWrittenOnlyByAClick) {
    PresetStore store;
    store.setPresets({preset("Odd", "plaid", 10, 2), preset("", "desktop", 0, 0), preset("Same", "white", 1, 1)});
    // Two presets sharing an id: the menu shows both, the first is active.
    std::vector<BeautifyPreset> list = store.presets();
    list[2].id = list[0].id;
    store.setPresets(list);
    store.setActiveID(list[0].id);
    const QVariant before = stored("beautifyPresetsJSON");
    BeautifyCard card(store);
    EXPECT_TRUE(card.swatches()->swatch(BackgroundStyle::glassTarnwick)->isSelected());
    EXPECT_EQ(stored("beautifyPresetsJSON"), before) << "showing writes nothing";
    EXPECT_EQ(store.active().style, "plaid");
    EXPECT_EQ(card.presetMenu()->count(), 3);
    EXPECT_EQ(card.presetMenu()->itemText(1), "");
    EXPECT_EQ(card.presetMenu()->currentIndex(), 0);

    card.swatches()->cell(BackgroundStyle::sunset)->click();
    EXPECT_EQ(store.active().style, "sunset");
    EXPECT_NE(stored("beautifyPresetsJSON"), before);

    store.setActiveID(list[1].id);
    for (BackgroundStyle s : BackgroundStyles::pickerCases())
        EXPECT_FALSE(card.swatches()->swatch(s)->isSelected()) << toRaw(s).toStdString();
    EXPECT_EQ(card.nameField()->text(), "");
}

TEST_F(CaptureTab, PaddingDragIsShownEverywhereAndSavedOnRelease) {
    PresetStore store;
    store.setPresets({preset("Ocean", "glassOcean", 40, 9)});
    BeautifyCard card(store);
    auto model = std::make_shared<EditorModel>(QImage(40, 30, QImage::Format_ARGB32_Premultiplied), 1);
    SidebarBackgroundSections inspector(model, store);
    const QVariant before = stored("beautifyPresetsJSON");

    QSlider* s = card.paddingSlider()->slider();
    s->setSliderDown(true);
    s->setValue(266); // 63.84 points
    EXPECT_EQ(card.paddingSlider()->valueText(), "63");
    EXPECT_EQ(store.active().padding, 63);
    ASSERT_EQ(inspector.presetChips().size(), 1);
    EXPECT_EQ(inspector.presetChips()[0]->preset().padding, 63) << "an open editor follows the drag";
    EXPECT_EQ(stored("beautifyPresetsJSON"), before) << "nothing written during the drag";
    s->setValue(400);
    EXPECT_EQ(store.active().padding, 96);
    s->setValue(266);
    s->setSliderDown(false);
    const auto saved = BeautifyPreset::decodeList(stored("beautifyPresetsJSON").toString().toUtf8());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->front().padding, 63);
    EXPECT_EQ(card.paddingSlider()->valueText(), "63");

    // Corners from a click or a key write at once.
    card.cornerSlider()->slider()->setValue(500);
    EXPECT_EQ(BeautifyPreset::decodeList(stored("beautifyPresetsJSON").toString().toUtf8())->front().radius, 40);
}

TEST_F(CaptureTab, NameIsSavedAPauseAfterTypingOrWhenTheFieldIsLeft) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    PresetStore store;
    store.setPresets({preset("Ocean", "glassOcean", 40, 9), preset("Plain", "white", 0, 0)});
    BeautifyCard card(store);
    const QVariant before = stored("beautifyPresetsJSON");
    card.nameField()->setFocus();
    card.nameField()->selectAll();
    QTest::keyClicks(card.nameField(), "Sea");
    EXPECT_EQ(store.active().name, "Sea");
    EXPECT_EQ(card.presetMenu()->itemText(0), "Sea");
    EXPECT_EQ(stored("beautifyPresetsJSON"), before);
    clock.advance(299);
    EXPECT_EQ(stored("beautifyPresetsJSON"), before);
    clock.advance(1);
    EXPECT_EQ(BeautifyPreset::decodeList(stored("beautifyPresetsJSON").toString().toUtf8())->front().name, "Sea");

    // Emptied, then left at once: saved as an empty name.
    card.nameField()->selectAll();
    QTest::keyClick(card.nameField(), Qt::Key_Backspace);
    card.nameField()->clearFocus();
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(card.nameField(), &out);
    EXPECT_EQ(BeautifyPreset::decodeList(stored("beautifyPresetsJSON").toString().toUtf8())->front().name, "");
}

} // namespace inCaptureTabTest
