// The settings kit on the offscreen platform: controls show stored values
// without writing them, write on a user action only, follow changes made
// elsewhere (Python editing the file included), and the shared pill picker
// and switches behave as their callers rely on.

#include "Main/Brand.h"
#include "Main/GlassField.h"
#include "Main/MainNavigation.h"
#include "Main/Settings/PillPicker.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingsView.h"
#include "Platform/Defaults.h"
#include "TestSupport.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace inSettingControlsTest {

namespace {

QByteArray settingsBytes() {
    QFile f(Defaults::shared().filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A binding to a plain variable that counts its writes.
template <typename T>
struct Counted {
    T value;
    int writes = 0;
    Binding<T> binding() {
        return {[this] { return value; }, [this](const T& v) { value = v, ++writes; }, {}};
    }
};

} // namespace

TEST(SettingControls, ShowingNeverWritesAndAStrangeValueStaysAsStored) {
    Defaults& d = Defaults::shared();
    d.set("recFPS", 25);
    d.set("imageFormat", "bmp");
    d.set("menuBarIcon", QVariantList{1, 2});   // not even a string
    d.set("showRecordingTimer", "sometimes");   // not a Boolean
    d.flush();
    const QByteArray before = settingsBytes();

    SettingMenu<qint64> fps(DefaultsBinding::integer("recFPS", 30), {{30, "30 fps"}, {60, "60 fps"}});
    SettingMenu<QString> format(DefaultsBinding::string("imageFormat", "png"), {{"png", "PNG"}, {"jpeg", "JPEG"}});
    PillPicker<QString> icon(DefaultsBinding::string("menuBarIcon", "mark"), {{"mark", "Mark"}, {"crop", "Crop"}}, true);
    SettingSwitch timer(DefaultsBinding::boolean("showRecordingTimer", true));
    icon.resize(200, 30);
    EXPECT_EQ(fps.currentIndex(), -1) << "25 is no option: nothing selected";
    EXPECT_EQ(format.currentIndex(), -1);
    EXPECT_EQ(icon.selectedIndex(), 0) << "a wrong type reads as the default";
    EXPECT_TRUE(timer.isChecked()) << "a wrong type reads as the default";
    QApplication::processEvents();
    EXPECT_EQ(settingsBytes(), before) << "showing values writes nothing";

    // Changes made elsewhere show at once; a user's choice writes its value.
    d.set("recFPS", 60);
    EXPECT_EQ(fps.currentIndex(), 1);
    emit fps.activated(0);
    EXPECT_EQ(d.object("recFPS").toLongLong(), 30);
    timer.click();
    EXPECT_FALSE(d.object("showRecordingTimer").toBool()) << "the click writes the shown state flipped";
    EXPECT_EQ(d.object("showRecordingTimer").typeId(), QMetaType::Bool);
}

TEST(SettingControls, AHandEditOfTheFileShowsInItsControl) {
    Defaults& d = Defaults::shared();
    d.set("imageFormat", "png");
    d.flush();
    SettingMenu<QString> format(DefaultsBinding::string("imageFormat", "png"), {{"png", "PNG"}, {"jpeg", "JPEG"}});
    ASSERT_EQ(format.currentIndex(), 0);
    const QString script = "import json,sys\n"
                           "p=sys.argv[1]; d=json.load(open(p)); d['imageFormat']='jpeg'\n"
                           "open(p+'.tmp','w').write(json.dumps(d)); import os; os.replace(p+'.tmp',p)\n";
    TestSupport::output("python3", {"-c", script, d.filePath()});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return format.currentIndex() == 1; }, 1000));
}

TEST(SettingControls, SliderShowsTheTruncatedValueAndWritesOnlyWhenMoved) {
    Counted<double> quality{0.857};
    SettingSlider slider(quality.binding(), 0.1, 1.0, [](double v) { return QString::number(int(v * 100)) + "%"; });
    EXPECT_EQ(slider.valueText(), "85%");
    EXPECT_EQ(slider.slider()->width(), 170);
    EXPECT_EQ(quality.writes, 0);
    slider.slider()->setSliderDown(true);
    slider.slider()->setSliderPosition(1000);
    EXPECT_EQ(quality.writes, 1);
    EXPECT_DOUBLE_EQ(quality.value, 1.0);
    EXPECT_EQ(slider.valueText(), "100%");
}

TEST(PillPicker, UnknownValueNoPillAndEveryClickWrites) {
    Counted<int> policy{7};
    PillPicker<int> picker(policy.binding(), {{1, "Ask"}, {2, "Allow"}, {3, "Never"}}, false);
    picker.resize(300, picker.sizeHint().height());
    picker.show();
    EXPECT_EQ(picker.selectedIndex(), std::nullopt);
    EXPECT_TRUE(picker.pillRect().isEmpty()) << "7 is no option: no pill";

    for (int round = 0; round < 2; ++round) // the second click is on the selected pill
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segment(1).center().toPoint());
    EXPECT_EQ(policy.writes, 2) << "a click on the selected pill writes again";
    EXPECT_EQ(policy.value, 2);
    picker.refresh();
    EXPECT_EQ(picker.selectedIndex(), 1);
    // The pills share the width evenly.
    EXPECT_NEAR(picker.segment(0).width(), picker.segment(2).width(), 0.01);

    Counted<int> none{1};
    PillPicker<int> empty(none.binding(), {}, true);
    EXPECT_EQ(empty.sizeHint(), QSize(6, 6)) << "only the track with its padding";
}

TEST(BrandSwitch, TabReachesItAndSpaceFlipsIt) {
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* brand = new BrandSwitch(&window);
    brand->setAccessibleName("Let agents in");
    brand->move(0, 40);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(brand->hasFocus());
    int clicks = 0;
    QObject::connect(brand, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::keyClick(brand, Qt::Key_Space);
    EXPECT_TRUE(brand->isChecked());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(brand->sizeHint(), QSize(46, 26));
    brand->showValue(false);
    EXPECT_FALSE(brand->isChecked());
    EXPECT_EQ(clicks, 1) << "showing a value is no click";
}

TEST(SettingRow, TintsExactlyForItsIdAndShowsTheRightExplanation) {
    MainNavigation& nav = MainNavigation::shared();
    nav.setSettingsHighlight(std::nullopt);
    const SettingInfo info = *SettingInfo::find("magnifier");
    SettingRow plain(info, nullptr), own(info, nullptr, SettingRowOptions{QString()});
    const auto texts = [](const QWidget& row) {
        QStringList out;
        for (auto* l : row.findChildren<QLabel*>()) out << l->text();
        return out;
    };
    EXPECT_EQ(texts(plain), (QStringList{"Show the magnifier", "A loupe for pixel perfect selections."}));
    EXPECT_EQ(texts(own), QStringList{"Show the magnifier"}) << "an empty own detail hides the record's";

    struct Case { std::optional<QString> highlight; bool lit; };
    for (const Case& c : {Case{std::nullopt, false}, Case{QString("magnifier"), true}, Case{QString("Magnifier"), false},
                          Case{QString("srgb"), false}}) {
        nav.setSettingsHighlight(c.highlight);
        EXPECT_EQ(plain.isHighlighted(), c.lit) << c.highlight.value_or("none").toStdString();
    }
    nav.setSettingsHighlight(std::nullopt);
}

TEST(GlassField, MonospacedOrNot) {
    QLineEdit line;
    QPlainTextEdit text;
    GlassField::apply(&line, true);
    GlassField::apply(&text, false);
    EXPECT_DOUBLE_EQ(Brand::designSize(line.font()), 12);
    EXPECT_TRUE(QFontInfo(line.font()).fixedPitch());
    EXPECT_DOUBLE_EQ(Brand::designSize(text.font()), 13);
    EXPECT_FALSE(line.hasFrame());
}

// A page wider than its column must not lay the column out at the page's
// width: wrapped explanations and notes would get the fewer lines of the
// wider width and be clipped.
TEST(SettingsView, EveryWrappedTextGetsTheHeightItsWidthNeeds) {
    Defaults::shared().set("postAction", "script");
    Defaults::shared().set("recStudio", true);
    MainNavigation& nav = MainNavigation::shared();
    for (SettingsTab tab : {SettingsTab::general, SettingsTab::menuBar, SettingsTab::shortcuts, SettingsTab::capture,
                            SettingsTab::recording, SettingsTab::automation, SettingsTab::about}) {
        nav.setSettingsTab(tab);
        SettingsView page(nav);
        page.show();
        // The texts cut short, as "height < needed: text".
        const auto clipped = [&page] {
            QStringList out;
            for (QLabel* label : page.content()->findChildren<QLabel*>()) {
                if (!label->wordWrap() || !label->isVisibleTo(page.content()) || label->text().isEmpty()) continue;
                const int needed = label->heightForWidth(label->width());
                if (label->height() < needed)
                    out << QStringLiteral("%1 < %2: %3").arg(label->height()).arg(needed).arg(label->text());
            }
            return out;
        };
        for (int width : {600, 700, 1000, 1400}) {
            page.resize(width, 900);
            // Rows opening on a spring settle first.
            TestSupport::waitUntil([&] { return clipped().isEmpty(); }, 2000);
            EXPECT_EQ(clipped(), QStringList()) << toRaw(tab).toStdString() << " at " << width;
        }
    }
    Defaults::shared().remove("postAction");
    Defaults::shared().remove("recStudio");
}

} // namespace inSettingControlsTest
