// The Captions section offscreen against real models of a short movie:
// which rows show and act in every state of lines, transcription and
// "Show in video"; the language picker's names and its one load; the
// transcribe buttons through a scripted transcriber; the style rows with
// the model's preview requests counted.

#include "Editor/SegmentedControl.h"
#include "Editor/SidebarWidgets.h"
#include "Main/ThemeButtons.h"
#include "Platform/Appearance.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Presenters.h"
#include "Platform/SpeechRecognizer.h"
#include "Platform/SystemSymbols.h"
#include "Recording/VideoEditor/CaptionsSection.h"
#include "Recording/VideoEditor/VideoInspector.h"
#include "Recording/VideoEditorModel.h"
#include "Shell/Toast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QComboBox>
#include <QLocale>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace inCaptionsSectionTest {

using namespace MovieFixtures;

namespace {

// A recogniser that only names languages, counting each time it is asked.
class CountingRecognizer final : public SpeechRecognizer {
public:
    QStringList supported{QStringLiteral("de-DE"), QStringLiteral("en-US")};
    int asked = 0;
    QStringList languages() override {
        ++asked;
        return supported;
    }
    std::unique_ptr<SpeechRecognition> start(const QString&) override { return nullptr; }
};

// A transcription that ends when the test opens its gate.
struct Script {
    int runs = 0;
    QStringList languages;
    std::vector<CaptionLine> lines;
    std::shared_ptr<QPromise<void>> gate;
    void close() {
        gate = std::make_shared<QPromise<void>>();
        gate->start();
    }
};

QCoro::Task<Captions::Transcription> scripted(Script* s, QString language) {
    ++s->runs;
    s->languages << language;
    QFuture<void> open = s->gate->future();
    co_await open;
    co_return Captions::Transcription{s->lines, language};
}

CaptionLine line(double start, double end, const QString& text) {
    CaptionLine l;
    l.id = QUuid::createUuid();
    l.start = start;
    l.end = end;
    l.text = text;
    return l;
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

std::vector<CaptionLine> lines(int count) {
    std::vector<CaptionLine> out;
    for (int i = 0; i < count; ++i) out.push_back(line(i * 0.5, i * 0.5 + 0.4, QStringLiteral("line %1").arg(i)));
    return out;
}

struct CaptionsSectionTest : ::testing::Test {
    FakeAppearance appearance{Appearance::Scheme::light};
    CountingRecognizer recognizer;
    QLocale locale;
    void SetUp() override {
        qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
        Appearance::setCurrent(&appearance);
        SystemSymbols::setUseTheme(false);
        SpeechRecognizer::setCurrent(&recognizer);
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }
    void TearDown() override {
        VideoEditorModel::setTranscriberForTesting({});
        QLocale::setDefault(locale);
        SpeechRecognizer::setCurrent(nullptr);
        Appearance::setCurrent(nullptr);
        SystemSymbols::setUseTheme(true);
        qunsetenv("FRAMELUX_AUDIO_OUTPUT");
    }

    // A loaded model of a 4 s movie outside the history (made once).
    static std::shared_ptr<VideoEditorModel> model() {
        static const QString made = [] {
            const QString p = scratchFolder("captions-section") + "/movie.mp4";
            EXPECT_TRUE(makeCellMovie(p, {64, 48}, "10", 4, 10));
            return p;
        }();
        auto m = VideoEditorModel::create(made, std::nullopt);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return m->isLoaded(); }, 20000));
        return m;
    }
    static void show(QWidget& w) {
        w.resize(302, w.sizeHint().height());
        w.show();
        TestSupport::spin(20);
    }
    static void setLook(VideoEditorModel& m, bool captions) {
        StudioStyle style = m.style();
        style.captions = captions;
        m.setStyle(style);
    }
};

} // namespace

// What shows and what acts follows only the lines, the transcription and
// "Show in video"; the two layouts never show together.
TEST_F(CaptionsSectionTest, StateTable) {
    struct Case {
        const char* name;
        int lines;
        bool transcribing, captions;
    };
    const Case cases[] = {
        {"no lines", 0, false, false},
        {"no lines, drawn on", 0, false, true},
        {"no lines, transcribing", 0, true, false},
        {"no lines, transcribing, drawn on", 0, true, true},
        {"one line, not drawn", 1, false, false},
        {"one line, drawn", 1, false, true},
        {"twelve lines, transcribing, not drawn", 12, true, false},
        {"twelve lines, transcribing, drawn", 12, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = model();
        CaptionsSection section(*m);
        show(section);
        // Every state is reached from the plain one, as the model moves.
        m->setCaptions(lines(c.lines));
        m->setTranscribing(c.transcribing);
        setLook(*m, c.captions);
        TestSupport::spin(10);

        EXPECT_EQ(section.title(), "Captions");
        const bool a = c.lines == 0;
        EXPECT_EQ(section.languageRow()->isVisible(), a);
        EXPECT_EQ(section.transcribeButton()->isVisible(), a);
        EXPECT_EQ(section.privacyNote()->isVisible(), a);
        EXPECT_EQ(section.spinner()->isVisible(), a && c.transcribing);
        if (a) {
            EXPECT_TRUE(section.languagePicker()->isEnabled());
            EXPECT_EQ(section.transcribeButton()->text(), c.transcribing ? "Listening…" : "Transcribe");
            EXPECT_EQ(section.transcribeButton()->isEnabled(), !c.transcribing);
            EXPECT_EQ(section.privacyNote()->text(),
                      "Speech becomes captions right on this computer. The audio never leaves it.");
        }

        EXPECT_EQ(section.editButton()->isVisible(), !a);
        EXPECT_EQ(section.showInVideo()->isVisible(), !a);
        EXPECT_EQ(section.actionRow()->isVisible(), !a);
        const bool styled = !a && c.captions;
        for (QWidget* row : {section.positionRow(), section.lookRow(), section.colorRow(),
                             static_cast<QWidget*>(section.textSize())})
            EXPECT_EQ(row->isVisible(), styled);
        if (!a) {
            EXPECT_EQ(section.editButton()->count(), QString::number(c.lines) + " lines");
            EXPECT_EQ(section.editButton()->accessibleName(), "Edit Captions…");
            EXPECT_EQ(section.showInVideo()->toggle()->isChecked(), c.captions);
            EXPECT_EQ(section.transcribeAgainButton()->isEnabled(), !c.transcribing);
            EXPECT_EQ(section.transcribeAgainButton()->toolTip(), "Transcribe again (replaces your edits)");
            // Only the arrow rests while a transcription runs.
            for (QWidget* w :
                 {static_cast<QWidget*>(section.editButton()), static_cast<QWidget*>(section.showInVideo()),
                  static_cast<QWidget*>(section.saveSRTButton()), static_cast<QWidget*>(section.copyTextButton()),
                  section.positionRow(), section.lookRow(), section.colorRow(),
                  static_cast<QWidget*>(section.textSize())})
                EXPECT_TRUE(w->isEnabled());
        }
        m->setTranscribing(false);
    }
}

// Display names of the identifiers in the interface's locale, "-" read as
// "_"; the identifier where no name is known for its language.
TEST(CaptionLanguageNames, InTheInterfaceLocale) {
    struct Case {
        const char* id;
        const char* ui;
        const char* name;
    };
    const Case cases[] = {
        {"en-US", "en_US", "English (United States)"},
        {"en_US", "en_GB", "English (United States)"},
        {"de-DE", "en_US", "German (Germany)"},
        {"en-US", "de_DE", "Englisch (Vereinigte Staaten)"},
        {"sr-Latn-RS", "en_US", "Serbian (Latin, Serbia)"},
        {"qq-ZZ", "en_US", "qq-ZZ"},
        {"zz", "en_US", "zz"},
        {"", "en_US", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CaptionsSection::languageName(c.id, c.ui), QString::fromUtf8(c.name));
    }
}

// The picker lists the recogniser's languages by name, at most 170 wide,
// loaded when the card first shows and never again; a choice writes the
// model's language.
TEST_F(CaptionsSectionTest, LanguagePickerLoadsOnce) {
    recognizer.supported = {"en-US", "qq-ZZ"};
    auto m = model();
    CaptionsSection section(*m);
    EXPECT_EQ(recognizer.asked, 0);
    show(section);
    EXPECT_EQ(recognizer.asked, 1);
    QComboBox* picker = section.languagePicker();
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), "English (United States)");
    EXPECT_EQ(picker->itemText(1), "qq-ZZ");
    EXPECT_EQ(picker->itemData(1).toString(), "qq-ZZ");
    EXPECT_LE(picker->width(), CaptionsSection::kPickerWidth);
    EXPECT_EQ(picker->currentText(), "English (United States)");

    section.hide();
    show(section);
    m->loadCaptionLanguages();
    EXPECT_EQ(recognizer.asked, 1);

    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(m->captionLanguage(), "qq-ZZ");
    // The model's choice shows, also one the list lacks (nothing selected).
    m->setCaptionLanguage("en-US");
    EXPECT_EQ(picker->currentIndex(), 0);
    m->setCaptionLanguage("fr-FR");
    EXPECT_EQ(picker->currentIndex(), -1);
}

// "Transcribe" runs in the picked language; the picker stays usable while
// it listens and a change applies to the next run; the lines bring the
// second layout with the captions drawn; the arrow transcribes again at
// once, replacing the lines, and rests while it runs.
TEST_F(CaptionsSectionTest, TranscribeAndTranscribeAgain) {
    auto m = model();
    CaptionsSection section(*m);
    show(section);
    ASSERT_EQ(m->captionLanguage(), "en-US");
    Script script;
    script.close();
    script.lines = {line(0.2, 1.0, "first words")};
    VideoEditorModel::setTranscriberForTesting(
        [&script](QString, QString language) { return scripted(&script, language); });

    QTest::mouseClick(section.transcribeButton(), Qt::LeftButton);
    ASSERT_TRUE(m->transcribing());
    EXPECT_EQ(section.transcribeButton()->text(), "Listening…");
    EXPECT_FALSE(section.transcribeButton()->isEnabled());
    EXPECT_TRUE(section.spinner()->isVisible());
    QTest::mouseClick(section.transcribeButton(), Qt::LeftButton);
    QComboBox* picker = section.languagePicker();
    ASSERT_TRUE(picker->isEnabled());
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(m->captionLanguage(), "de-DE");
    script.gate->finish();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m->captions().empty(); }));
    EXPECT_EQ(script.languages, QStringList{"en-US"});
    TestSupport::spin(10);
    EXPECT_FALSE(section.languageRow()->isVisible());
    EXPECT_TRUE(section.editButton()->isVisible());
    EXPECT_EQ(section.editButton()->count(), "1 lines");
    EXPECT_TRUE(section.showInVideo()->toggle()->isChecked());
    EXPECT_TRUE(section.positionRow()->isVisible());

    script.close();
    script.lines = {line(0.1, 0.8, "new"), line(0.9, 1.6, "words")};
    QTest::mouseClick(section.transcribeAgainButton(), Qt::LeftButton);
    // No question first: it runs now, in the language picked meanwhile.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(m->transcribing());
    EXPECT_EQ(script.languages, (QStringList{"en-US", "de-DE"}));
    TestSupport::spin(10);
    EXPECT_FALSE(section.transcribeAgainButton()->isEnabled());
    EXPECT_FALSE(section.spinner()->isVisible());
    EXPECT_TRUE(section.editButton()->isEnabled());
    script.gate->finish();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m->captions().size() == 2; }));
    EXPECT_EQ(m->captions()[0].text, "new");
    TestSupport::spin(10);
    EXPECT_EQ(section.editButton()->count(), "2 lines");
    EXPECT_TRUE(section.transcribeAgainButton()->isEnabled());

    QSignalSpy edit(&section, &CaptionsSection::editRequested);
    QTest::mouseClick(section.editButton(), Qt::LeftButton);
    EXPECT_EQ(edit.count(), 1);
}

// Each style control writes its field; choosing what is chosen asks for no
// preview; the rings follow the colour; "Show in video" off and on keeps
// position, look, colour and size; the text size reads whole percents.
TEST_F(CaptionsSectionTest, StyleRows) {
    auto m = model();
    m->setCaptions(lines(3));
    setLook(*m, true);
    CaptionsSection section(*m);
    show(section);
    QSignalSpy previews(m.get(), &VideoEditorModel::previewRequested);
    const QList<CaptionSwatch*>& swatches = section.swatches();
    // The pointer reaches every control: no glow of a button lies over them.
    for (QWidget* w :
         {static_cast<QWidget*>(section.editButton()), static_cast<QWidget*>(section.showInVideo()->toggle()),
          static_cast<QWidget*>(section.positionPicker()->segment(0)), static_cast<QWidget*>(swatches[0]),
          static_cast<QWidget*>(section.textSize()), static_cast<QWidget*>(section.saveSRTButton()),
          static_cast<QWidget*>(section.transcribeAgainButton())})
        for (QPoint corner : {QPoint(1, 1), QPoint(w->width() - 2, w->height() - 2)}) {
            // A capsule's ends are round: its reach there is its shape.
            if (w == section.editButton()) corner = QPoint(corner.x() < 2 ? w->height() / 2 : w->width() - w->height() / 2, w->height() / 2);
            EXPECT_EQ(section.childAt(w->mapTo(&section, corner)), w) << w->metaObject()->className();
        }
    // The card draws the buttons' glow; at rest neither draws the other
    // again and again.
    PaintCounter counter;
    section.installEventFilter(&counter);
    section.editButton()->installEventFilter(&counter);
    section.update();
    TestSupport::spin(300);
    EXPECT_LE(counter.paints, 4);
    ASSERT_EQ(swatches.size(), 2);
    EXPECT_EQ(swatches[0]->toolTip(), "White");
    EXPECT_EQ(swatches[1]->accessibleName(), "Yellow");
    EXPECT_TRUE(swatches[0]->isChosen());

    struct Step {
        const char* name;
        QAbstractButton* button;
        int previews; // after the click
    };
    const Step steps[] = {
        {"chosen colour again", swatches[0], 0},
        {"yellow", swatches[1], 1},
        {"yellow again", swatches[1], 1},
        {"chosen position again", section.positionPicker()->segment(0), 1},
        {"top", section.positionPicker()->segment(1), 2},
        {"chosen look again", section.lookPicker()->segment(0), 2},
        {"outline", section.lookPicker()->segment(1), 3},
        {"outline again", section.lookPicker()->segment(1), 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        QTest::mouseClick(s.button, Qt::LeftButton);
        EXPECT_EQ(previews.count(), s.previews);
    }
    EXPECT_EQ(m->style().captionColor, CaptionColor::yellow);
    EXPECT_EQ(m->style().captionPosition, CaptionPosition::top);
    EXPECT_EQ(m->style().captionLook, CaptionLook::outline);
    EXPECT_FALSE(swatches[0]->isChosen());
    EXPECT_TRUE(swatches[1]->isChosen());

    InspectorSlider* size = section.textSize();
    for (auto [scale, text] : {std::pair{0.6, "60%"}, {1.0, "100%"}, {1.8, "180%"}}) {
        StudioStyle style = m->style();
        style.captionScale = scale;
        m->setStyle(style);
        EXPECT_EQ(size->valueText(), text);
    }
    // The slider's far end by the pointer is the largest size.
    QTest::mouseClick(size, Qt::LeftButton, {}, QPoint(int(size->track().right()) + 3, size->height() / 2));
    EXPECT_DOUBLE_EQ(m->style().captionScale, 1.8);

    const StudioStyle before = m->style();
    const int requested = int(previews.count());
    QTest::mouseClick(section.showInVideo()->toggle(), Qt::LeftButton);
    EXPECT_FALSE(m->style().captions);
    EXPECT_EQ(previews.count(), requested + 1);
    TestSupport::spin(10);
    for (QWidget* row : {section.positionRow(), section.lookRow(), section.colorRow(),
                         static_cast<QWidget*>(section.textSize())})
        EXPECT_FALSE(row->isVisible());
    QTest::mouseClick(section.showInVideo()->toggle(), Qt::LeftButton);
    TestSupport::spin(10);
    EXPECT_TRUE(m->style() == before);
    EXPECT_TRUE(section.positionRow()->isVisible());
    EXPECT_EQ(section.positionPicker()->current(), 1);
    EXPECT_EQ(section.lookPicker()->current(), 1);
    EXPECT_TRUE(swatches[1]->isChosen());
    EXPECT_EQ(size->valueText(), "180%");
}

// With no language to offer the picker stays empty and Transcribe usable.
TEST_F(CaptionsSectionTest, NoLanguages) {
    recognizer.supported = {};
    auto m = model();
    CaptionsSection section(*m);
    show(section);
    EXPECT_EQ(section.languagePicker()->count(), 0);
    EXPECT_TRUE(section.transcribeButton()->isEnabled());
}

// "Save SRT…" asks where and writes the lines there; "Copy Text" puts the
// transcript on the clipboard.
TEST_F(CaptionsSectionTest, SaveSRTAndCopyText) {
    ScriptedFileDialogPresenter dialogs;
    FileDialogPresenter::setCurrent(&dialogs);
    const QString srt = scratchFolder("captions-section") + "/lines.srt";
    QFile::remove(srt);
    dialogs.answers.push_back({srt});
    auto m = model();
    m->setCaptions({line(0.5, 1.25, "hello there"), line(2, 3, "again")});
    CaptionsSection section(*m);
    show(section);
    QTest::mouseClick(section.saveSRTButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(srt); }));
    QFile file(srt);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), Captions::srt(m->captions(), m->trimStart(), m->trimEnd()));
    EXPECT_TRUE(Captions::srt(m->captions(), m->trimStart(), m->trimEnd())
                    .startsWith("1\n00:00:00,500 --> 00:00:01,250\nhello there"));
    FileDialogPresenter::setCurrent(nullptr);

    QTest::mouseClick(section.copyTextButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "[0:00] hello there\n[0:02] again");
    if (Toast::panel()) delete Toast::panel();
}

// The window's inspector takes the section into its captions slot.
TEST_F(CaptionsSectionTest, InspectorSlot) {
    auto m = model();
    VideoInspector inspector(*m);
    inspector.setSection(VideoInspector::Section::captions, new CaptionsSection(*m));
    EXPECT_NE(inspector.section(VideoInspector::Section::captions)->findChild<CaptionsSection*>(), nullptr);
}

} // namespace inCaptionsSectionTest
