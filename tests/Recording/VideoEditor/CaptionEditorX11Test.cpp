// The caption editor over a real editor window on the X server, driven by
// the real pointer and keyboard through xdotool: a frame-code movie in the
// test's History with twelve caption lines, one second apart, plays from a
// row's button; the marking and the list follow the playhead; edits reach
// the model and the sidecar. Large transcripts open and scroll. Also writes
// pictures of the editor, light and dark.

#include "Editor/EditorX11TestSupport.h"
#include "EditorSeek.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePalette.h"
#include "Platform/Appearance.h"
#include "Platform/Clock.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/MoviePlayer.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/CaptionEditor.h"
#include "Recording/VideoEditor/CaptionEditorList.h"
#include "Recording/VideoEditor/VideoEditorView.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"
#include "Platform/X11Clients.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWindow>
#include <cmath>
#include <gtest/gtest.h>
#include <iostream>

namespace inCaptionEditorX11Test {

using namespace MovieFixtures;
using EditorX11Test::xdotool;

namespace {

constexpr double kFps = 30;
constexpr double kSeconds = 14;

int frameAt(double t) { return std::clamp(int(std::floor(t * kFps + 1e-6)), 0, int(kSeconds * kFps) - 1); }

// Line i runs from i + 0.5 to i + 1.3 seconds; every third says "(a+b)*".
std::vector<CaptionLine> twelveLines() {
    std::vector<CaptionLine> lines;
    for (int i = 0; i < 12; ++i)
        lines.push_back({QUuid::createUuid(), i + 0.5, i + 1.3,
                         QStringLiteral("Line %1 says %2").arg(i).arg(i % 3 == 0 ? "hello (a+b)*" : "goodbye")});
    return lines;
}

// A History movie whose frames carry their number, with a sidecar of `lines`.
QString movieWith(const QString& name, const std::vector<CaptionLine>& lines) {
    static const QString frames = [] {
        const QString path = Paths::historyFolder() + "/frames.mp4";
        QDir().mkpath(Paths::historyFolder());
        EXPECT_TRUE(makePlayerMovie(path, {480, 270}, kSeconds, "none"));
        return path;
    }();
    const QString path = Paths::historyFolder() + "/" + name + ".mp4";
    QFile::remove(path);
    QFile::copy(frames, path);
    RecordingTimeline timeline(std::vector<ClickMark>{}, false);
    timeline.captions = lines;
    timeline.captionsLanguage = QStringLiteral("en-US");
    TimelineStore::save(timeline, path);
    return path;
}

QPoint centreOf(QWidget* w) { return w->mapToGlobal(w->rect().center()); }
void clickAt(QPoint at) { xdotool(EditorX11Test::at(at) + QStringList{"sleep", "0.05", "click", "1"}); }
void click(QWidget* w) { clickAt(centreOf(w)); }
void key(const QString& keys) { xdotool({"key", "--clearmodifiers", keys}); }

struct Editor {
    VideoEditorWindow* window = nullptr;
    CaptionEditor* editor = nullptr;
    QString path;
    qint64 openMs = -1; // from the call to the editor's window on screen

    explicit Editor(const QString& name, const std::vector<CaptionLine>& lines = twelveLines()) {
        qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
        path = movieWith(name, lines);
        VideoEditorWindowController::open(path);
        if (!TestSupport::waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000)) return;
        window = VideoEditorWindowController::windows().back();
        if (!TestSupport::waitUntil([&] {
                return window->isVisible() && window->windowHandle()->isExposed() && window->model().isLoaded() &&
                       !window->model().player().currentFrame().isNull();
            }, 20000))
            return;
        X11Clients::waitUntilPlaced(window);
        QElapsedTimer opening;
        opening.start();
        editor = CaptionEditor::open(window->model().shared_from_this(), window);
        TestSupport::waitUntil([&] { return editor->windowHandle() && editor->windowHandle()->isExposed(); }, 10000);
        openMs = opening.elapsed();
        TestSupport::spin(300);
    }
    ~Editor() {
        VideoEditorWindowController::closeAll();
        TestSupport::spin(50);
        qunsetenv("FRAMELUX_AUDIO_OUTPUT");
    }
    VideoEditorModel& model() const { return window->model(); }
    MoviePlayer& player() const { return model().player(); }
    CaptionList* list() const { return editor->list(); }
    const CaptionLine& line(int i) const { return model().captions()[size_t(i)]; }
    CaptionRow* row(int i) const { return list()->row(line(i).id); }
    // Scrolls the line's row to the middle and returns it once built.
    CaptionRow* shown(int i) const {
        list()->centre(line(i).id, false);
        TestSupport::spin(50);
        return row(i);
    }
    // How far the row's centre lies from the list's middle.
    int offCentre(int i) const {
        const QRect r = list()->rowRect(line(i).id);
        return std::abs(r.center().y() - list()->viewport()->height() / 2);
    }
    std::optional<RecordingTimeline> stored() const { return TimelineStore::load(path); }
};

// Picks an item of the line menu that the row's menu button opened.
bool chooseFromMenu(CaptionRow* row, const QString& item) {
    click(row->menuButton());
    if (!TestSupport::waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 3000))
        return false;
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    TestSupport::spin(100);
    if (const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS"); !folder.isEmpty())
        menu->grab().save(folder + "/caption-line-menu.png");
    for (QAction* action : menu->actions())
        if (action->text() == item) {
            clickAt(menu->mapToGlobal(menu->actionGeometry(action).center()));
            return TestSupport::waitUntil([] { return !QApplication::activePopupWidget(); }, 3000);
        }
    return false;
}

} // namespace

// A row's play button plays from the line's start and marks it; the marking
// moves on with the playhead, and the list centres each new line while the
// movie plays: not while paused, not while a caption field has the focus,
// and again once the find field has it.
TEST(CaptionEditorX11, PlayMarksAndFollowsThePlayhead) {
    REQUIRE_X_SERVER();
    Editor e("Follow");
    ASSERT_TRUE(e.editor);
    ASSERT_TRUE(seekShown(e.player(), 0.1));
    EXPECT_EQ(e.editor->playheadText(), "0:00.1");
    EXPECT_FALSE(e.model().currentCaptionID());
    EXPECT_EQ(e.list()->verticalScrollBar()->value(), 0);

    // The first frame after the press is the line's own.
    CaptionRow* row1 = e.row(1);
    ASSERT_TRUE(row1);
    int firstFrame = -1;
    qint64 firstAfterMs = 0;
    QElapsedTimer sincePress;
    QMetaObject::Connection watch = QObject::connect(&e.player(), &MoviePlayer::frameChanged, [&] {
        if (firstFrame >= 0 || e.player().rate() <= 0) return;
        firstFrame = readCells(e.player().currentFrame());
        firstAfterMs = sincePress.elapsed();
    });
    sincePress.start();
    click(row1->playButton());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return firstFrame >= 0; }, 5000));
    QObject::disconnect(watch);
    // Give or take a frame, and no earlier: playback keeps time, so a busy
    // machine that shows its first frame late shows a later one, no further
    // on than the time since the press.
    const int own = frameAt(e.line(1).start);
    EXPECT_GE(firstFrame, own - 1);
    EXPECT_LE(firstFrame, own + 1 + int(firstAfterMs * kFps / 1000)) << firstAfterMs << " ms after the press";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return e.model().currentCaptionID() == e.line(1).id; }, 3000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return row1->isCurrent(); }, 1000));
    EXPECT_EQ(e.editor->playButton()->text(), "Pause");

    // On to the lines below: the list centres each one as it comes.
    for (int i : {2, 4}) {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return e.model().currentCaptionID() == e.line(i).id; }, 6000)) << i;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !e.list()->isScrollAnimating(); }, 2000));
        ASSERT_TRUE(e.row(i)) << i;
        EXPECT_TRUE(e.row(i)->isCurrent()) << i;
        EXPECT_FALSE(row1->isVisible() && row1->isCurrent());
        if (i == 4) EXPECT_LE(e.offCentre(i), 2);
    }
    // In the gap after a line nothing is marked.
    bool gap = false, markedInGap = false;
    QMetaObject::Connection gaps = QObject::connect(&e.model(), &VideoEditorModel::changed, [&] {
        if (e.model().currentCaptionID()) return;
        gap = true;
        for (CaptionRow* r : e.list()->builtRows()) markedInGap = markedInGap || r->isCurrent();
    });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return gap; }, 3000));
    QObject::disconnect(gaps);
    EXPECT_FALSE(markedInGap);

    // Paused: seeking moves the marking, never the list.
    click(e.editor->playButton());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return e.player().rate() == 0; }, 3000));
    EXPECT_EQ(e.editor->playButton()->text(), "Play");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !e.list()->isScrollAnimating(); }, 2000));
    e.list()->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(seekShown(e.player(), e.line(9).start + 0.1));
    ASSERT_EQ(e.model().currentCaptionID(), e.line(9).id);
    TestSupport::spin(400);
    EXPECT_EQ(e.list()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(e.editor->playheadText(), "0:09.6");

    // A caption field with the focus holds the list still while playing.
    click(e.row(0)->field());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return e.list()->focusedLine() == e.line(0).id; }, 3000));
    ASSERT_TRUE(seekShown(e.player(), e.line(2).start - 0.2));
    e.player().play();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return e.model().currentCaptionID() == e.line(2).id; }, 3000));
    TestSupport::spin(400);
    EXPECT_EQ(e.list()->verticalScrollBar()->value(), 0);

    // The find field does not: the next lines are centred.
    click(e.editor->findField());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return e.editor->findField()->hasFocus(); }, 3000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return e.model().currentCaptionID() == e.line(4).id; }, 5000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return e.list()->verticalScrollBar()->value() > 0; }, 2000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !e.list()->isScrollAnimating(); }, 2000));
    EXPECT_LE(e.offCentre(4), 2);
    e.player().pause();
}

// Replace All: off for a find text of spaces and tabs, the note after each
// run, kept while the fields change; regex characters match literally and
// an empty replacement deletes.
TEST(CaptionEditorX11, ReplaceAllAndItsNotes) {
    REQUIRE_X_SERVER();
    Editor e("Replace");
    ASSERT_TRUE(e.editor);
    QLineEdit* find = e.editor->findField();
    QLineEdit* replacement = e.editor->replacementField();
    QAbstractButton* replaceAll = e.editor->replaceAllButton();
    EXPECT_TRUE(e.editor->replaceNote().isEmpty());

    struct Enabled {
        QString find;
        bool enabled;
    };
    for (const Enabled& c : {Enabled{"", false}, Enabled{"   ", false}, Enabled{" \t ", false}, Enabled{"x", true},
                             Enabled{" says ", true}}) {
        find->setText(c.find);
        EXPECT_EQ(replaceAll->isEnabled(), c.enabled) << qPrintable(c.find);
    }

    struct Run {
        QString find, replacement, note;
        int line;
        QString text; // of that line afterwards
    };
    const Run runs[] = {
        {"nothing like it", "x", "Not found", 1, "Line 1 says goodbye"},
        {"Line 7 says", "Line 7 tells", "1 line changed", 7, "Line 7 tells goodbye"},
        {" (a+b)*", "", "4 lines changed", 9, "Line 9 says hello "},
        {".*", "x", "Not found", 0, "Line 0 says hello "},
    };
    for (const Run& r : runs) {
        // Typed by the keyboard into the find field; the replacement set.
        find->clear();
        click(find);
        xdotool({"type", "--delay", "5", r.find});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return find->text() == r.find; }, 3000)) << qPrintable(find->text());
        replacement->setText(r.replacement);
        click(replaceAll);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return e.editor->replaceNote() == r.note; }, 3000))
            << qPrintable(r.find) << " -> " << qPrintable(e.editor->replaceNote());
        EXPECT_EQ(e.line(r.line).text, r.text);
    }
    find->setText("changed meanwhile");
    replacement->setText("also");
    EXPECT_EQ(e.editor->replaceNote(), "Not found");
}

// Each nudge button moves its edge by exactly a tenth of a second; the row
// shows the new times; negative and inverted times read 0:00.0.
TEST(CaptionEditorX11, NudgesMoveByATenth) {
    REQUIRE_X_SERVER();
    std::vector<CaptionLine> lines = twelveLines();
    lines[11].start = -2.5;
    lines[11].end = -1;
    Editor e("Nudge", lines);
    ASSERT_TRUE(e.editor);
    CaptionRow* row = e.row(2);
    ASSERT_TRUE(row);
    const QUuid id = e.line(2).id;
    auto find = [&] {
        for (const CaptionLine& l : e.model().captions())
            if (l.id == id) return l;
        return CaptionLine{};
    };
    struct Case {
        bool end, plus;
        double startBy, endBy;
    };
    for (const Case& c : {Case{false, false, -0.1, 0}, Case{false, true, 0.1, 0}, Case{true, true, 0, 0.1},
                          Case{true, false, 0, -0.1}, Case{true, false, 0, -0.1}}) {
        const CaptionLine before = find();
        click(row->nudgeButton(c.end, c.plus));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !(find() == before); }, 3000));
        const CaptionLine after = find();
        EXPECT_NEAR(after.start - before.start, c.startBy, 1e-9);
        EXPECT_NEAR(after.end - before.end, c.endBy, 1e-9);
        EXPECT_EQ(row->startText(), VideoEditorView::timeString(after.start));
        EXPECT_EQ(row->endText(), VideoEditorView::timeString(after.end));
    }
    EXPECT_EQ(row->endText(), "0:03.2");
    // The line below zero, first once a nudge sorted the lines.
    ASSERT_EQ(e.line(0).id, lines[11].id);
    CaptionRow* odd = e.shown(0);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->startText(), "0:00.0");
    EXPECT_EQ(odd->endText(), "0:00.0");
}

// The line menu: merging the last line changes nothing; deleting removes
// the line and writes the sidecar at once; "Done" right after typing saves
// the typed text at once. (Nothing here waits for the debounced save: the
// clock stands still.)
TEST(CaptionEditorX11, MenuDeleteAndDoneSaveAtOnce) {
    REQUIRE_X_SERVER();
    Editor e("Menu");
    ASSERT_TRUE(e.editor);
    ManualClock clock;
    Clock::setCurrent(&clock);
    const std::vector<CaptionLine> before = e.model().captions();

    CaptionRow* last = e.shown(11);
    ASSERT_TRUE(last);
    ASSERT_TRUE(chooseFromMenu(last, "Merge with Next Line"));
    TestSupport::spin(100);
    EXPECT_EQ(e.model().captions(), before);

    CaptionRow* fifth = e.shown(5);
    ASSERT_TRUE(fifth);
    ASSERT_TRUE(chooseFromMenu(fifth, "Split in Two"));
    ASSERT_EQ(e.model().captions().size(), 13u);
    EXPECT_EQ(e.line(5).text, "Line 5");
    EXPECT_EQ(e.line(6).text, "says goodbye");
    EXPECT_EQ(e.editor->countText(), "13 lines");

    const QUuid gone = e.line(6).id;
    ASSERT_TRUE(chooseFromMenu(e.shown(6), "Delete Line"));
    EXPECT_EQ(e.model().captions().size(), 12u);
    for (const CaptionLine& l : e.model().captions()) EXPECT_NE(l.id, gone);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return e.stored() && e.stored()->captions == e.model().captions(); }, 5000));

    // Typing, then Return: the dialog's default button, Done.
    CaptionRow* third = e.shown(3);
    click(third->field());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return third->field()->hasFocus(); }, 3000));
    key("End");
    xdotool({"type", "--delay", "5", " typed"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return e.line(3).text.endsWith(" typed"); }, 3000));
    EXPECT_NE(e.stored()->captions[3].text, e.line(3).text);
    QPointer<CaptionEditor> editor = e.editor;
    key("Return");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !editor; }, 3000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return e.stored() && e.stored()->captions == e.model().captions(); }, 5000));
    EXPECT_EQ(e.stored()->captions[3].text, "Line 3 says hello (a+b)* typed");
    Clock::setCurrent(nullptr);
}

// Escape and the window manager's close both save, then close.
TEST(CaptionEditorX11, EscapeAndWindowCloseSave) {
    REQUIRE_X_SERVER();
    Editor e("Close");
    ASSERT_TRUE(e.editor);
    ManualClock clock;
    Clock::setCurrent(&clock);
    struct Case {
        const char* name;
        QString keys;
    };
    for (const Case& c : {Case{"Escape", "Escape"}, Case{"window manager", "alt+F4"}}) {
        SCOPED_TRACE(c.name);
        if (!e.editor) e.editor = CaptionEditor::open(e.model().shared_from_this(), e.window);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return e.editor->windowHandle() && e.editor->windowHandle()->isExposed(); }, 5000));
        TestSupport::spin(200);
        CaptionRow* row = e.row(0);
        ASSERT_TRUE(row);
        click(row->field());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return row->field()->hasFocus(); }, 3000));
        const QString typed = e.line(0).text + "!";
        key("End");
        xdotool({"type", "--delay", "5", "!"});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return e.line(0).text == typed; }, 3000));
        QPointer<CaptionEditor> editor = e.editor;
        key(c.keys);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !editor; }, 5000));
        e.editor = nullptr;
        EXPECT_TRUE(TestSupport::waitUntil([&] { return e.stored() && e.stored()->captions[0].text == typed; }, 5000));
        EXPECT_TRUE(e.window->isVisible());
    }
    Clock::setCurrent(nullptr);
}

// "Add Line at Playhead" adds a line and, about a tenth of a second later,
// puts the focus into its field; the list then holds still while playing.
TEST(CaptionEditorX11, AddedLineGetsTheFocus) {
    REQUIRE_X_SERVER();
    Editor e("Add");
    ASSERT_TRUE(e.editor);
    ASSERT_TRUE(seekShown(e.player(), 6.35)); // in the gap between lines 5 and 6
    QElapsedTimer clock;
    qint64 addedAt = -1, focusedAt = -1;
    QMetaObject::Connection added = QObject::connect(&e.model(), &VideoEditorModel::changed, [&] {
        if (addedAt < 0 && e.model().captions().size() == 13) addedAt = clock.elapsed();
    });
    QMetaObject::Connection focused = QObject::connect(qApp, &QApplication::focusChanged, [&] {
        if (focusedAt < 0 && e.list()->focusedLine()) focusedAt = clock.elapsed();
    });
    clock.start();
    click(e.editor->addButton());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return focusedAt >= 0; }, 3000));
    QObject::disconnect(added);
    QObject::disconnect(focused);
    ASSERT_GE(addedAt, 0);
    EXPECT_GE(focusedAt - addedAt, 90);
    EXPECT_LE(focusedAt - addedAt, 1500);
    ASSERT_EQ(e.model().captions().size(), 13u);
    EXPECT_NEAR(e.line(6).start, 6.35, 0.05);
    EXPECT_EQ(e.list()->focusedLine(), e.line(6).id);
    EXPECT_EQ(e.editor->countText(), "13 lines");

    const int still = e.list()->verticalScrollBar()->value();
    e.player().play();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return e.model().currentCaptionID() == e.line(7).id; }, 4000));
    TestSupport::spin(400);
    EXPECT_EQ(e.list()->verticalScrollBar()->value(), still);
    e.player().pause();
}

// 5,000 lines open with only the rows in view built; 100,000 lines and a
// line of a megabyte open and scroll from end to end without a hang.
TEST(CaptionEditorX11, LongTranscriptsOpenAndScroll) {
    REQUIRE_X_SERVER();
    auto many = [](int count, int bigAt) {
        std::vector<CaptionLine> lines;
        lines.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            lines.push_back({QUuid::createUuid(), i * 0.002, i * 0.002 + 0.0015,
                             QStringLiteral("Caption number %1 of the long talk").arg(i)});
        if (bigAt >= 0) lines[size_t(bigAt)].text = QString(1 << 20, u'w').replace(QRegularExpression("w{9}"), "wwwwwwww ");
        return lines;
    };
    struct Case {
        const char* name;
        int count;
        int bigAt;
    };
    for (const Case& c : {Case{"five thousand", 5000, -1}, Case{"hundred thousand and a megabyte", 100000, 50000}}) {
        SCOPED_TRACE(c.name);
        const std::vector<CaptionLine> lines = many(c.count, c.bigAt);
        QElapsedTimer opening;
        opening.start();
        Editor e(QString("Long%1").arg(c.count), lines);
        ASSERT_TRUE(e.editor);
        ASSERT_EQ(e.model().captions().size(), size_t(c.count));
        EXPECT_LT(e.list()->builtRows().size(), 30u);
        EXPECT_EQ(e.editor->countText(), QString("%1 lines").arg(c.count));
        std::cout << c.name << ": window and editor open in " << opening.elapsed() << " ms, the editor in "
                  << e.openMs << " ms\n";
        EXPECT_LT(e.openMs, 5000);

        QScrollBar* bar = e.list()->verticalScrollBar();
        // Each step's time on the GUI thread less its wait for a processor
        // is bounded: its work, and any wait of its own (a lock, a blocking
        // read), which its processor time alone would not show. The wall
        // clock only catches a hang, as a busy machine stretches it.
        for (double at : {1.0, 0.5, 0.25, 0.0}) {
            QElapsedTimer step;
            step.start();
            const TestSupport::UnqueuedTimer own;
            bar->setValue(int(bar->maximum() * at));
            TestSupport::spin(30);
            EXPECT_LT(own.elapsedMs(), 3000) << at;
            EXPECT_LT(step.elapsed(), 20000) << at;
            EXPECT_LT(e.list()->builtRows().size(), 30u);
        }
        // The wheel, by the real pointer, over the list.
        const int before = bar->value();
        xdotool(EditorX11Test::at(centreOf(e.list())) + QStringList{"click", "--repeat", "6", "--delay", "20", "5"});
        EXPECT_TRUE(TestSupport::waitUntil([&] { return bar->value() > before; }, 3000));
        if (c.bigAt >= 0) {
            QElapsedTimer big;
            big.start();
            const TestSupport::UnqueuedTimer own;
            CaptionRow* row = e.shown(c.bigAt);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->field()->toPlainText().size(), 1 << 20);
            EXPECT_EQ(row->rowHeight(), CaptionRow::heightForLines(CaptionField::kMaxLines));
            std::cout << "the megabyte line shows after " << big.elapsed() << " ms (" << own.elapsedMs()
                      << " ms of them not waiting for a processor)\n";
            EXPECT_LT(own.elapsedMs(), 5000);
            e.shown(c.bigAt + 200);
            e.shown(c.bigAt - 1);
            EXPECT_LT(own.elapsedMs(), 10000);
            EXPECT_LT(big.elapsed(), 60000);
        }
    }
}

TEST(CaptionEditorX11, LightAndDarkPicturesForALookByEye) {
    REQUIRE_X_SERVER();
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    std::vector<CaptionLine> lines = twelveLines();
    lines[2].text = "A longer line that wraps onto a second line of the field, because it goes on and on about "
                    "what the screen shows";
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        ThemePalette::follow();
        {
            Editor e("Look", lines);
            ASSERT_TRUE(e.editor);
            ASSERT_TRUE(seekShown(e.player(), e.line(1).start + 0.2));
            e.editor->findField()->setText("goodbye");
            e.editor->replacementField()->setText("so long");
            e.editor->replaceAllButton()->click();
            TestSupport::spin(300);
            const QString file = QStringLiteral("%1/caption-editor-%2.png")
                                     .arg(folder, scheme == Appearance::Scheme::dark ? "dark" : "light");
            EXPECT_TRUE(e.editor->grab().save(file));
            std::cout << "saved " << file.toStdString() << "\n";
        }
        ThemePalette::stopFollowing();
        Appearance::setCurrent(nullptr);
    }
}

} // namespace inCaptionEditorX11Test
