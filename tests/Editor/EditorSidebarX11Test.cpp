// The editor's inspector column on a real X server: its controls pressed,
// dragged and typed into through XTest (xdotool) on the real window, and
// the model read back.

#include "Editor/AnnotationCanvasView.h"
#include "Editor/ColorPalette.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorSidebar.h"
#include "Editor/EditorWindow.h"
#include "Editor/EditorWindowController.h"
#include "Editor/FontChoices.h"
#include "Editor/SidebarBackgroundSections.h"
#include "Editor/SidebarColorSection.h"
#include "Editor/SidebarPrivacySection.h"
#include "Editor/SidebarStyleSections.h"
#include "Editor/SidebarWidgets.h"
#include "CutOutScenes.h"
#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "Settings/PresetStore.h"
#include "Shell/Toast.h"
#include "EditorX11TestSupport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace inEditorSidebarX11Test {

namespace {

using namespace EditorX11Test;
using TestSupport::spin;
using TestSupport::waitUntil;

QString toastText() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

class EditorSidebarX11 : public ::testing::Test {
protected:
    void SetUp() override { Defaults::shared().remove(QStringLiteral("customColors")); }
    void TearDown() override {
        EditorWindowController::closeAll();
        spin(50);
        Defaults::shared().remove(QStringLiteral("customColors"));
    }

    std::shared_ptr<EditorModel> model;
    EditorWindow* window = nullptr;
    EditorSidebar* sidebar = nullptr;

    void open(const QImage& image) {
        model = std::make_shared<EditorModel>(image, 1);
        model->setSmartHighlight(false);
        EditorWindowController::present(model);
        window = EditorWindowController::windows().back();
        ASSERT_TRUE(waitUntil([&] {
            return window->windowHandle() && window->windowHandle()->isExposed() && window->isActiveWindow();
        }, 10000));
        sidebar = window->sidebar();
        ASSERT_NE(sidebar, nullptr);
        spin(150);
    }

    // Scrolls the widget into view and clicks it (at its centre, or at a
    // point of its own).
    void click(QWidget* w, std::optional<QPoint> point = std::nullopt, int button = 1) {
        ASSERT_TRUE(w->isVisibleTo(sidebar->window())) << qPrintable(w->objectName());
        if (sidebar->isAncestorOf(w)) sidebar->ensureWidgetVisible(w, 10, 30);
        spin(60);
        const QPoint p = w->mapToGlobal(point.value_or(w->rect().center()));
        xdotool(at(p) << "click" << QString::number(button));
    }
    static void keys(const QStringList& names) { xdotool(QStringList{"key", "--delay", "40"} + names); }

    bool shown(const QString& title) const {
        QWidget* s = sidebar->section(title);
        return s && s->isVisibleTo(sidebar);
    }
    QStringList shownSections() const {
        QStringList out;
        for (const char* t : {"Color", "Size", "Object", "Text", "Emoji", "Highlighter", "Crop ratio", "Numbering",
                              "Blur style", "Privacy", "Window", "Background", "Presets"})
            if (shown(t)) out << t;
        return out;
    }
    // Selects a new annotation of the kind (one undo step).
    Annotation addSelected(EditorTool kind, QPointF p1 = {40, 40}, QPointF p2 = {120, 100}) {
        Annotation a(kind, p1, p2);
        if (kind == EditorTool::text) a.text = "Hello";
        if (kind == EditorTool::emoji) a.text = SidebarStyleSections::emojiPalette()[0];
        model->addAnnotation(a);
        return a;
    }
    Annotation stored(const QUuid& id) const {
        for (const Annotation& a : model->annotations())
            if (a.id == id) return a;
        return {};
    }
};

} // namespace

TEST_F(EditorSidebarX11, SectionsFollowTheToolAndTheSelectionWithoutRebuilding) {
    REQUIRE_X_SERVER();
    open(picture(400, 300));
    EXPECT_EQ(sidebar->width(), 252);
    model->setTool(EditorTool::select);
    spin(30);
    const QStringList always{"Color", "Size", "Object", "Numbering", "Privacy", "Background", "Presets"};
    EXPECT_EQ(shownSections(), always);
    QWidget* textSection = sidebar->section("Text");

    struct Case {
        EditorTool tool;
        std::optional<EditorTool> selected;
        QStringList extra;
    };
    const Case cases[] = {
        {EditorTool::text, std::nullopt, {"Text"}},
        {EditorTool::emoji, std::nullopt, {"Emoji"}},
        {EditorTool::highlight, std::nullopt, {"Highlighter"}},
        {EditorTool::blur, std::nullopt, {"Blur style"}},
        {EditorTool::crop, std::nullopt, {"Crop ratio"}},
        {EditorTool::arrow, EditorTool::text, {"Text"}},
        {EditorTool::arrow, EditorTool::blur, {"Blur style"}},
        {EditorTool::select, EditorTool::emoji, {"Emoji"}},
        {EditorTool::crop, EditorTool::rect, {"Crop ratio"}},
        {EditorTool::arrow, EditorTool::highlight, {"Highlighter"}},
        {EditorTool::text, EditorTool::emoji, {"Text", "Emoji"}},
    };
    for (const Case& c : cases) {
        model->setSelectedID(std::nullopt);
        if (c.selected) addSelected(*c.selected);
        model->setTool(c.tool);
        spin(20);
        QStringList expected = always + c.extra;
        std::sort(expected.begin(), expected.end());
        QStringList got = shownSections();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << qPrintable(toRaw(c.tool));
    }
    // Deselecting hides the selection's section again; the sections are the
    // same widgets throughout.
    model->setTool(EditorTool::arrow);
    model->setSelectedID(std::nullopt);
    spin(20);
    EXPECT_EQ(shownSections(), always);
    EXPECT_EQ(sidebar->section("Text"), textSection);
}

TEST_F(EditorSidebarX11, SizeFontEmojiAndNumbersReachTheDefaultsAndTheSelection) {
    REQUIRE_X_SERVER();
    open(picture(400, 300));
    SidebarStyleSections* style = sidebar->styleSections();

    // XL with nothing selected: the defaults only, no step.
    click(style->sizePicker()->segment(3));
    ASSERT_TRUE(waitUntil([&] { return model->lineWidth() == 10; }));
    EXPECT_EQ(model->fontSize(), 70);
    EXPECT_EQ(model->undoCount(), 0);

    // With a selection: the annotation too, in one step.
    const Annotation rect = addSelected(EditorTool::rect);
    const int steps = model->undoCount();
    click(style->sizePicker()->segment(0));
    ASSERT_TRUE(waitUntil([&] { return stored(rect.id).lineWidth == 2; }));
    EXPECT_EQ(stored(rect.id).fontSize, 14);
    EXPECT_EQ(model->lineWidth(), 2);
    EXPECT_EQ(model->undoCount(), steps + 1);

    // The picker shows the selected annotation's width.
    const QStringList labels{"S", "M", "L", "XL"};
    for (auto [width, label] : {std::pair{3.0, "S"}, {8.0, "L"}, {8.9, "L"}, {0.5, "S"}, {100.0, "XL"}}) {
        Annotation a = stored(rect.id);
        a.lineWidth = width;
        model->replaceAnnotation(a);
        spin(10);
        EXPECT_EQ(labels.value(style->sizePicker()->current()), label) << width;
    }

    // A font with a rectangle selected: the default only, one step.
    if (FontChoices::available().size() >= 2) {
        const Annotation before = stored(rect.id);
        const int fontSteps = model->undoCount();
        // The Text section shows with the text tool.
        model->setTool(EditorTool::text);
        spin(30);
        click(style->fontPicker());
        ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
        keys({"Down", "Return"});
        ASSERT_TRUE(waitUntil([&] { return model->fontName() == FontChoices::available()[1].postScriptName; }));
        EXPECT_EQ(stored(rect.id).fontName, before.fontName);
        EXPECT_EQ(model->undoCount(), fontSteps + 1);
    }

    // Emoji: with the emoji tool and a text selected, the text stays (one step).
    model->setSelectedID(std::nullopt);
    const Annotation text = addSelected(EditorTool::text);
    model->setTool(EditorTool::emoji);
    spin(20);
    int emojiSteps = model->undoCount();
    click(style->emojiButton(10));
    ASSERT_TRUE(waitUntil([&] { return model->emoji() == SidebarStyleSections::emojiPalette()[10]; }));
    EXPECT_EQ(stored(text.id).text, "Hello");
    EXPECT_EQ(model->undoCount(), emojiSteps + 1);
    // An emoji selected under the arrow tool: the tool turns to emoji and the
    // annotation takes the pressed one.
    const Annotation emoji = addSelected(EditorTool::emoji);
    model->setTool(EditorTool::arrow);
    spin(20);
    emojiSteps = model->undoCount();
    click(style->emojiButton(29));
    ASSERT_TRUE(waitUntil([&] { return stored(emoji.id).text == SidebarStyleSections::emojiPalette()[29]; }));
    EXPECT_EQ(model->tool(), EditorTool::emoji);
    EXPECT_EQ(model->undoCount(), emojiSteps + 1);

    // "Next counter": typing 0 stores 1.
    model->setNextCounter(5);
    QSpinBox* counter = style->nextCounterRow()->spinBox();
    ASSERT_TRUE(waitUntil([&] { return counter->value() == 5; }));
    click(counter, QPoint(12, counter->height() / 2));
    keys({"ctrl+a", "0", "Return"});
    ASSERT_TRUE(waitUntil([&] { return model->nextCounter() == 1 && counter->text() == "1"; }));
    keys({"ctrl+a", "1", "2", "Tab"});
    ASSERT_TRUE(waitUntil([&] { return model->nextCounter() == 12; }));
}

TEST_F(EditorSidebarX11, OneOpacityDragIsOneUndoStep) {
    REQUIRE_X_SERVER();
    open(picture(400, 300));
    for (int i = 0; i < 3; ++i) addSelected(EditorTool::arrow, {10.0 + i * 20, 10}, {100, 100});
    const Annotation selected = model->annotations().back();
    const int steps = model->undoCount();
    QSlider* slider = sidebar->styleSections()->opacitySlider()->slider();
    sidebar->ensureWidgetVisible(slider, 10, 30);
    spin(60);
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QPoint start = slider->mapToGlobal(handle.center());
    QStringList args = at(start) << "mousedown" << "1";
    for (int dx = 10; dx <= 120; dx += 10) args << "sleep" << "0.03" << at(start - QPoint(dx, 0));
    args << "sleep" << "0.05" << "mouseup" << "1";
    xdotool(args);
    ASSERT_TRUE(waitUntil([&] { return !slider->isSliderDown() && stored(selected.id).opacity < 0.5; }));
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_NEAR(model->opacity(), stored(selected.id).opacity, 1e-12);
    EXPECT_GE(model->opacity(), 0.1);
    EXPECT_EQ(sidebar->styleSections()->opacitySlider()->valueLabel()->text(),
              LabeledSlider::valueText(model->opacity(), SliderFormat::percent));
    // Undo restores the opacity before the drag, and the earlier steps remain.
    model->undo();
    EXPECT_DOUBLE_EQ(stored(selected.id).opacity, 1);
    EXPECT_EQ(model->undoCount(), steps);
}

TEST_F(EditorSidebarX11, ColourChipsPaletteAndTheColourDialog) {
    REQUIRE_X_SERVER();
    open(picture(400, 300));
    SidebarColorSection* colours = sidebar->colorSection();
    const Annotation rect = addSelected(EditorTool::rect);

    // The brand chip: ringed alone; the annotation keeps its colour.
    const QColor before = stored(rect.id).color;
    click(colours->brandChip());
    ASSERT_TRUE(waitUntil([&] { return model->useBrandGradient(); }));
    EXPECT_TRUE(stored(rect.id).brandGradient);
    EXPECT_EQ(stored(rect.id).color, before);
    EXPECT_TRUE(colours->brandChip()->isSelected());
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(colours->presetChip(i)->isSelected()) << i;

    // A preset clears the gradient for the defaults and the selection.
    click(colours->presetChip(5));
    ASSERT_TRUE(waitUntil([&] { return !model->useBrandGradient(); }));
    EXPECT_FALSE(stored(rect.id).brandGradient);
    EXPECT_EQ(stored(rect.id).color, SidebarColorSection::presets()[5]);
    EXPECT_TRUE(colours->presetChip(5)->isSelected());
    EXPECT_FALSE(colours->brandChip()->isSelected());

    // Save color: the palette grid appears with one chip.
    EXPECT_FALSE(colours->paletteGrid()->isVisibleTo(sidebar));
    click(colours->saveButton());
    ASSERT_TRUE(waitUntil([&] { return model->customColors().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return colours->paletteGrid()->isVisibleTo(sidebar); }));
    EXPECT_TRUE(colours->paletteChip(0)->isVisibleTo(sidebar));
    EXPECT_FALSE(colours->paletteChip(1)->isVisibleTo(sidebar));
    // 0.01 off that entry: nothing changes.
    const QColor blue = SidebarColorSection::presets()[5].toRgb();
    model->setColor(QColor::fromRgbF(blue.redF() + 0.01f, blue.greenF() - 0.01f, blue.blueF() - 0.01f));
    click(colours->saveButton());
    spin(200);
    EXPECT_EQ(model->customColors().size(), 1);
    // Thirteen distinct colours keep twelve, the newest first.
    for (int i = 0; i < 12; ++i) {
        model->setColor(QColor(20 * i, 255 - 20 * i, 128));
        click(colours->saveButton());
        ASSERT_TRUE(waitUntil([&] { return model->customColors().first() == QColor(20 * i, 255 - 20 * i, 128); }));
    }
    EXPECT_EQ(model->customColors().size(), 12);
    EXPECT_FALSE(ColorPalette::colorsMatch(model->customColors().last(), blue));

    // Remove (the chip's menu) drops every entry that matches it.
    {
        const QSignalBlocker quiet(&Defaults::shared());
        QList<QColor> list = model->customColors().mid(0, 2);
        list << QColor(20, 235, 128) << QColor(21, 234, 129) << QColor(0, 0, 0);
        ColorPalette::save(list);
    }
    model->setCustomColors(ColorPalette::load());
    spin(30);
    ASSERT_EQ(colours->paletteChip(1)->color(), QColor(20 * 10, 255 - 200, 128));
    const QColor target = colours->paletteChip(3)->color(); // (21, 234, 129): matches (20, 235, 128)
    click(colours->paletteChip(3), std::nullopt, 3);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "Remove");
    xdotool(at(menu->mapToGlobal(menu->actionGeometry(menu->actions().front()).center())) << "click" << "1");
    ASSERT_TRUE(waitUntil([&] { return model->customColors().size() == 3; })) << model->customColors().size();
    for (const QColor& c : model->customColors()) EXPECT_FALSE(ColorPalette::colorsMatch(c, target));

    // The palette outlives the window: it is in the settings file, and a new
    // editor starts with it.
    const QList<QColor> palette = model->customColors();
    window->close();
    spin(50);
    QFile file(Defaults::shared().filePath());
    EXPECT_TRUE(file.fileName().endsWith("Framelux.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(ColorPalette::hex(palette.first()).toLatin1()));
    open(picture(200, 100));
    EXPECT_EQ(model->customColors(), palette);
    EXPECT_EQ(sidebar->colorSection()->paletteChip(2)->color(), palette[2]);
    EXPECT_FALSE(sidebar->colorSection()->paletteChip(3)->isVisibleTo(sidebar));
}

TEST_F(EditorSidebarX11, TheColourDialogRecordsOneStepPerBurst) {
    REQUIRE_X_SERVER();
    open(picture(400, 300));
    const Annotation rect = addSelected(EditorTool::rect);
    const int steps = model->undoCount();
    SidebarColorSection* colours = sidebar->colorSection();
    click(colours->colorWell());
    ASSERT_TRUE(waitUntil([&] { return colours->colorDialog() && colours->colorDialog()->isVisible(); }));
    QColorDialog* dialog = colours->colorDialog();
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    // A burst of changes, as a drag in the dialog gives them.
    for (int i = 0; i < 20; ++i) dialog->setCurrentColor(QColor(10 * i, 40, 200, 255 - i));
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_EQ(stored(rect.id).color, QColor(190, 40, 200, 236));
    EXPECT_EQ(model->color(), QColor(190, 40, 200, 236));
    // After half a second of quiet, the next change is a new step.
    spin(700);
    dialog->setCurrentColor(QColor(1, 2, 3));
    EXPECT_EQ(model->undoCount(), steps + 2);
    dialog->close();
    spin(50);
    model->undo();
    EXPECT_EQ(stored(rect.id).color, QColor(190, 40, 200, 236));
}

TEST_F(EditorSidebarX11, SwatchesWindowChipsAndPresets) {
    REQUIRE_X_SERVER();
    open(picture(400, 300));
    SidebarBackgroundSections* bg = sidebar->backgroundSections();
    EXPECT_FALSE(bg->windowBlock()->isVisibleTo(sidebar));

    // With padding 0 a swatch sets 64 and 14; no undo step.
    click(bg->swatchGrid()->cell(BackgroundStyle::ocean));
    ASSERT_TRUE(waitUntil([&] { return model->background() == BackgroundStyle::ocean; }));
    EXPECT_EQ(model->padding(), 64);
    EXPECT_EQ(model->cornerRadius(), 14);
    EXPECT_EQ(model->undoCount(), 0);
    EXPECT_TRUE(bg->swatchGrid()->swatch(BackgroundStyle::ocean)->isSelected());
    EXPECT_EQ(bg->paddingSlider()->valueLabel()->text(), "64");
    // With padding above 0 only the background changes.
    model->setPadding(20);
    model->setCornerRadius(0);
    click(bg->swatchGrid()->cell(BackgroundStyle::glassCandy));
    ASSERT_TRUE(waitUntil([&] { return model->background() == BackgroundStyle::glassCandy; }));
    EXPECT_EQ(model->padding(), 20);
    EXPECT_EQ(model->cornerRadius(), 0);

    // A window capture without a backdrop: the cut-out wording, "Desktop" disabled.
    model->setPadding(0);
    model->setWindowCapture(true);
    spin(30);
    EXPECT_TRUE(bg->windowBlock()->isVisibleTo(sidebar));
    EXPECT_EQ(bg->windowTitle()->text(), "CUT-OUT");
    EXPECT_EQ(bg->shadowSwitch()->text(), "Shadow");
    EXPECT_FALSE(bg->desktopChip()->isEnabled());
    // With a backdrop: "Desktop" sets padding 64 and leaves the corners.
    model->setBackdropImage(picture(500, 400));
    spin(30);
    EXPECT_EQ(bg->windowTitle()->text(), "WINDOW");
    EXPECT_EQ(bg->shadowSwitch()->text(), "Window shadow");
    EXPECT_EQ(bg->windowHint()->text(), "The desktop behind the window was captured too. Swap it any time.");
    click(bg->desktopChip());
    ASSERT_TRUE(waitUntil([&] { return model->background() == BackgroundStyle::desktop; }));
    EXPECT_EQ(model->padding(), 64);
    EXPECT_EQ(model->cornerRadius(), 0);
    EXPECT_TRUE(bg->desktopChip()->isSelected());
    for (BackgroundStyle s : BackgroundStyles::pickerCases()) EXPECT_FALSE(bg->swatchGrid()->swatch(s)->isSelected());
    click(bg->shadowSwitch());
    ASSERT_TRUE(waitUntil([&] { return !model->windowShadow(); }));

    // Saving with an empty name to five presets adds "Preset 6".
    PresetStore& store = PresetStore::shared();
    store.setPresets(std::vector<BeautifyPreset>(PresetStore::seedPresets().begin(), PresetStore::seedPresets().end()));
    ASSERT_EQ(store.presets().size(), 5u);
    spin(30);
    ASSERT_EQ(bg->presetChips().size(), 5);
    model->setBackground(BackgroundStyle::sunset);
    model->setPadding(63.9);
    model->setCornerRadius(12.5);
    click(bg->savePresetButton());
    ASSERT_TRUE(waitUntil([&] { return bg->savePopover()->isVisible(); }));
    EXPECT_TRUE(bg->presetNameField()->text().isEmpty());
    click(bg->savePresetConfirm());
    ASSERT_TRUE(waitUntil([&] { return store.presets().size() == 6; }));
    EXPECT_FALSE(bg->savePopover()->isVisible());
    const BeautifyPreset saved = store.presets().back();
    EXPECT_EQ(saved.name, "Preset 6");
    EXPECT_EQ(saved.style, "sunset");
    EXPECT_EQ(saved.padding, 63);
    EXPECT_EQ(saved.radius, 12);
    ASSERT_TRUE(waitUntil([&] { return bg->presetChips().size() == 6; }));
    // A typed name is kept as typed.
    click(bg->savePresetButton());
    ASSERT_TRUE(waitUntil([&] { return bg->savePopover()->isVisible(); }));
    xdotool({"type", "--delay", "40", "  Slides"});
    click(bg->savePresetConfirm());
    ASSERT_TRUE(waitUntil([&] { return store.presets().size() == 7; }));
    EXPECT_EQ(store.presets().back().name, "  Slides");

    // Applying a preset is one step; undo restores all three values.
    // New chips show on the next turn of the event loop.
    ASSERT_TRUE(waitUntil([&] {
        return bg->presetChips().size() == 7 && bg->presetChips().front()->isVisibleTo(sidebar->window());
    }));
    const int steps = model->undoCount();
    PresetChip* first = bg->presetChips().front();
    EXPECT_EQ(first->toolTip(), "Apply " + first->preset().name);
    click(first);
    ASSERT_TRUE(waitUntil([&] { return model->undoCount() == steps + 1; }));
    EXPECT_EQ(toRaw(model->background()), first->preset().style);
    EXPECT_EQ(model->padding(), first->preset().padding);
    model->undo();
    EXPECT_EQ(model->background(), BackgroundStyle::sunset);
    EXPECT_DOUBLE_EQ(model->padding(), 63.9);
    EXPECT_DOUBLE_EQ(model->cornerRadius(), 12.5);
    store.setPresets(std::vector<BeautifyPreset>(PresetStore::seedPresets().begin(), PresetStore::seedPresets().end()));
}

TEST_F(EditorSidebarX11, CutOutShowsItsProgressThenTheCutOutBlock) {
    REQUIRE_X_SERVER();
    const CutOutScenes::Scene scene =
        CutOutScenes::make(CutOutScenes::Backdrop::gradient, CutOutScenes::Subject::texturedShape, QSize(640, 480));
    open(scene.image);
    SidebarBackgroundSections* bg = sidebar->backgroundSections();
    QPushButton* button = bg->cutOutButton();
    EXPECT_EQ(button->text(), "Remove Background");
    EXPECT_EQ(button->toolTip(), "Cut out the person, product or object on this computer, then pick a new background");

    // What the button showed the moment the cut-out started and ended.
    QStringList seen;
    QObject::connect(model.get(), &EditorModel::changed, button, [&](EditorModel::Property p) {
        if (p == EditorModel::Property::removingBackground)
            seen << QStringLiteral("%1 %2").arg(button->text(), button->isEnabled() ? "on" : "off");
    });
    const int steps = model->undoCount();
    click(button);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }, 60000));
    EXPECT_EQ(seen, (QStringList{"Removing… off", "Remove Background on"}));
    EXPECT_EQ(toastText(), "Background removed");
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_TRUE(bg->windowBlock()->isVisibleTo(sidebar));
    EXPECT_EQ(bg->windowTitle()->text(), "CUT-OUT");
    EXPECT_EQ(bg->shadowSwitch()->text(), "Shadow");
    EXPECT_TRUE(bg->shadowSwitch()->isChecked());
    EXPECT_FALSE(bg->desktopChip()->isEnabled());
    EXPECT_TRUE(bg->transparentChip()->isSelected());
    EXPECT_EQ(bg->windowHint()->text(), "Transparent around the subject. Pick a background below, or keep it clear.");
    // Undo takes the block away again.
    model->undo();
    EXPECT_FALSE(bg->windowBlock()->isVisibleTo(sidebar));
}

TEST_F(EditorSidebarX11, PrivacyScanRedactAndClearMarks) {
    REQUIRE_X_SERVER();
    if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans"))) GTEST_SKIP() << "DejaVu Sans is not installed";
    // A settings page with two e-mail addresses and a phone number.
    QImage shot(900, 420, QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::white);
    {
        QPainter p(&shot);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(22);
        p.setFont(f);
        p.setPen(QColor(30, 30, 30));
        p.drawText(QPointF(40, 70), QStringLiteral("Account owner: anna.berg@example.com"));
        p.drawText(QPointF(40, 170), QStringLiteral("Call us on +1 (555) 123-4567 any day"));
        p.drawText(QPointF(40, 270), QStringLiteral("Billing contact: ops-team@example.org"));
        p.drawText(QPointF(40, 370), QStringLiteral("Theme: dark, language: English"));
    }
    open(shot);
    SidebarPrivacySection* privacy = sidebar->privacySection();
    EXPECT_TRUE(privacy->findButton()->isVisibleTo(sidebar));
    EXPECT_FALSE(privacy->nothingFoundLabel()->isVisibleTo(sidebar));
    EXPECT_TRUE(privacy->noteLabel()->isVisibleTo(sidebar));

    click(privacy->findButton());
    ASSERT_TRUE(waitUntil([&] { return model->scanningSensitive(); }));
    EXPECT_TRUE(privacy->scanningRow()->isVisibleTo(sidebar));
    EXPECT_FALSE(privacy->findButton()->isVisibleTo(sidebar));
    EXPECT_TRUE(privacy->noteLabel()->isVisibleTo(sidebar));
    ASSERT_TRUE(waitUntil([&] { return !model->scanningSensitive(); }, 60000));
    ASSERT_EQ(model->sensitiveHits().size(), 3);
    EXPECT_EQ(privacy->redactButton()->text(), "Redact 3 Items");
    EXPECT_EQ(privacy->summaryLabel()->text(), "2 emails, phone");
    EXPECT_TRUE(privacy->clearButton()->isVisibleTo(sidebar));
    EXPECT_FALSE(privacy->findButton()->isVisibleTo(sidebar));

    // The hints: orange in the canvas.
    const auto orangePixels = [&] {
        spin(100);
        const QImage shown = window->canvas()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                if (c.red() > 220 && c.green() > 110 && c.green() < 190 && c.blue() < 80) ++n;
            }
        return n;
    };
    EXPECT_GT(orangePixels(), 200);

    const int steps = model->undoCount();
    click(privacy->redactButton());
    ASSERT_TRUE(waitUntil([&] { return model->annotations().size() == 3; }));
    for (const Annotation& a : model->annotations()) EXPECT_EQ(a.tool, EditorTool::blur);
    EXPECT_EQ(toastText(), "Redacted 3 items");
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_TRUE(privacy->findButton()->isVisibleTo(sidebar));
    EXPECT_TRUE(privacy->nothingFoundLabel()->isVisibleTo(sidebar));
    EXPECT_EQ(privacy->nothingFoundLabel()->text(), "Nothing found in this capture.");
    model->undo();
    EXPECT_TRUE(model->annotations().isEmpty());
    EXPECT_TRUE(model->sensitiveHits().isEmpty());

    // Scan again, then Clear Marks: no step, no hints.
    click(privacy->findButton());
    ASSERT_TRUE(waitUntil([&] { return !model->scanningSensitive() && !model->sensitiveHits().isEmpty(); }, 60000));
    const int clearSteps = model->undoCount();
    click(privacy->clearButton());
    ASSERT_TRUE(waitUntil([&] { return model->sensitiveHits().isEmpty(); }));
    EXPECT_FALSE(model->sensitiveScanned());
    EXPECT_EQ(model->undoCount(), clearSteps);
    EXPECT_FALSE(privacy->nothingFoundLabel()->isVisibleTo(sidebar));
    EXPECT_EQ(orangePixels(), 0);
}

TEST_F(EditorSidebarX11, UnreadablePicturesAndDamagedNumbers) {
    REQUIRE_X_SERVER();
    open(picture(400, 300));
    SidebarBackgroundSections* bg = sidebar->backgroundSections();
    // A picture that cannot be read: the toast, and no step.
    const QString bad = TestSupport::home() + "/not-a-picture.png";
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no PNG");
    }
    ScriptedFileDialogPresenter files;
    files.answers.push_back({bad});
    FileDialogPresenter::setCurrent(&files);
    model->setWindowCapture(true);
    spin(30);
    click(bg->imageChip());
    ASSERT_TRUE(waitUntil([&] { return toastText() == "Could not read that image"; }));
    FileDialogPresenter::setCurrent(nullptr);
    EXPECT_EQ(model->undoCount(), 0);
    EXPECT_EQ(model->background(), BackgroundStyle::none);
    EXPECT_EQ(files.asked.size(), 1u);

    // Numbers no slider can hold, as a damaged project brings them: shown
    // as a dash, and saved as a preset without harm.
    model->setPadding(std::numeric_limits<double>::quiet_NaN());
    model->setCornerRadius(std::numeric_limits<double>::infinity());
    spin(30);
    EXPECT_EQ(bg->paddingSlider()->valueLabel()->text(), "–");
    EXPECT_EQ(bg->cornerSlider()->valueLabel()->text(), "–");
    PresetStore& store = PresetStore::shared();
    const size_t count = store.presets().size();
    click(bg->savePresetButton());
    ASSERT_TRUE(waitUntil([&] { return bg->savePopover()->isVisible(); }));
    click(bg->savePresetConfirm());
    ASSERT_TRUE(waitUntil([&] { return store.presets().size() == count + 1; }));
    store.setPresets(std::vector<BeautifyPreset>(PresetStore::seedPresets().begin(), PresetStore::seedPresets().end()));
}

// Pictures of the column for review by eye, in a light and a dark palette:
// FRAMELUX_SHOT_DIR=/some/folder.
TEST_F(EditorSidebarX11, ScreenshotsForReview) {
    REQUIRE_X_SERVER();
    const QString folder = qEnvironmentVariable("FRAMELUX_SHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "set FRAMELUX_SHOT_DIR to take screenshots";
    const QPalette light = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 42));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Button, QColor(58, 58, 60));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    dark.setColor(QPalette::Mid, QColor(80, 80, 82));
    dark.setColor(QPalette::Highlight, QColor(0, 122, 255));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    for (auto [name, palette] : {std::pair{"light", light}, {"dark", dark}}) {
        QApplication::setPalette(palette);
        open(picture(1400, 900));
        model->setWindowCapture(true);
        model->setBackground(BackgroundStyle::glassOcean);
        model->setPadding(40);
        model->setColor(SidebarColorSection::presets()[1]);
        model->saveCurrentColor();
        addSelected(EditorTool::text);
        SensitiveHit email, phone;
        email.rect = QRectF(50, 50, 200, 30);
        email.kind = "email";
        phone.rect = QRectF(50, 150, 200, 30);
        phone.kind = "phone";
        model->setSensitiveHits({email, phone});
        spin(300);
        QProcess::execute("import", {"-window", "root", folder + "/sidebar-" + name + "-top.png"});
        sidebar->verticalScrollBar()->setValue(sidebar->verticalScrollBar()->maximum());
        spin(300);
        QProcess::execute("import", {"-window", "root", folder + "/sidebar-" + name + "-bottom.png"});
        EditorWindowController::closeAll();
        spin(100);
    }
    QApplication::setPalette(light);
}

} // namespace inEditorSidebarX11Test
