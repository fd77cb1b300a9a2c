// The editor model's caption lines on a 61 s movie in the test's History:
// adding, splitting, merging, moving edges and replacing, with the player's
// seeks; the pause before saving on a manual clock, failed and deferred
// writes, movies outside the history, closing and quitting right after an
// edit; transcription through a scripted transcriber; the language choice;
// and the SubRip file.

#include "Platform/AwaitTask.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Platform/Presenters.h"
#include "Platform/SpeechRecognizer.h"
#include "Recording/MoviePlayer.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/EditorSeek.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"
#include "Shell/Toast.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QStandardPaths>
#include <cmath>
#include <gtest/gtest.h>

namespace inCaptionEditingTest {

using namespace MovieFixtures;

namespace {

QCoro::Task<bool> finished(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

QString toastText() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }
void clearToast() {
    if (Toast::panel()) delete Toast::panel();
}

// A 61 s movie of 64 x 48 (made once), copied to `path`.
void copyMovie(const QString& path) {
    static const QString made = [] {
        const QString p = scratchFolder("caption-editing") + "/movie.mp4";
        EXPECT_TRUE(makeCellMovie(p, {64, 48}, "2", 61, 4));
        return p;
    }();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(made, path));
}

QString historyMovie(const QString& name) {
    const QString path = Paths::historyFolder() + u'/' + name;
    copyMovie(path);
    QFile::remove(TimelineStore::sidecarPath(path));
    return path;
}

CaptionLine line(double start, double end, const QString& text = {}) {
    CaptionLine l;
    l.id = QUuid::createUuid();
    l.start = start;
    l.end = end;
    l.text = text;
    return l;
}

struct CaptionEditingTest : ::testing::Test {
    ManualClock clock;
    void SetUp() override {
        qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
        Clock::setCurrent(&clock);
        clearToast();
    }
    void TearDown() override {
        Clock::setCurrent(nullptr);
        VideoEditorModel::setTranscriberForTesting({});
        VideoEditorModel::setLocaleNameForTesting({});
        qunsetenv("FRAMELUX_AUDIO_OUTPUT");
        clearToast();
    }

    static std::shared_ptr<VideoEditorModel> open(const QString& path, std::optional<RecordingTimeline> t = {}) {
        auto m = VideoEditorModel::create(path, std::move(t));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return m->isLoaded(); }, 20000));
        return m;
    }
    static void seek(VideoEditorModel& m, double t) {
        EXPECT_TRUE(seekShown(m.player(), t));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return std::abs(m.playhead() - t) < 1e-9; }));
    }
    static std::vector<double> spans(const VideoEditorModel& m) {
        std::vector<double> out;
        for (const CaptionLine& l : m.captions()) {
            out.push_back(l.start);
            out.push_back(l.end);
        }
        return out;
    }
};

void expectSpans(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << "at " << i;
}

} // namespace

// A line added at the playhead: 2 s, cut at the next line, never under
// 0.5 s, never starting later than 0.5 s before the end; sorted in.
TEST_F(CaptionEditingTest, AddAtPlayhead) {
    auto m = open(historyMovie("Add.mp4"));
    struct Case {
        const char* name;
        double playhead, duration;
        std::optional<double> next;
        double start, end;
    };
    const Case cases[] = {
        {"next line close: the minimum length wins", 10, 60, 10.3, 10, 10.5},
        {"cut at the next line", 10, 60, 11, 10, 11},
        {"no next line", 10, 60, {}, 10, 12},
        {"near the end", 59.8, 60, {}, 59.5, 60},
        {"duration unknown", 0, 0, {}, 0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m->setDuration(c.duration);
        // Before the duration is known, on an empty list.
        std::vector<CaptionLine> lines;
        if (c.duration > 0) lines.push_back(line(1, 2, "earlier"));
        if (c.next) lines.push_back(line(*c.next, *c.next + 1, "next"));
        m->setCaptions(lines);
        seek(*m, c.playhead);
        const QUuid id = m->addCaptionAtPlayhead();
        ASSERT_EQ(m->captions().size(), lines.size() + 1);
        // Sorted in by its start.
        const size_t at = lines.empty() ? 0 : 1;
        const CaptionLine& added = m->captions()[at];
        EXPECT_EQ(added.id, id);
        EXPECT_TRUE(added.text.isEmpty());
        EXPECT_NEAR(added.start, c.start, 1e-9);
        EXPECT_NEAR(added.end, c.end, 1e-9);
        EXPECT_TRUE(m->captionsPending());
    }
}

// Split by words with the time shared by user-perceived characters, merge
// with the following line, and what leaves the lines alone.
TEST_F(CaptionEditingTest, SplitAndMerge) {
    auto m = open(historyMovie("Split.mp4"));
    const CaptionLine three = line(0, 6, "one two three");
    m->setCaptions({three, line(6, 7, "after")});
    m->splitCaption(three.id);
    ASSERT_EQ(m->captions().size(), 3u);
    EXPECT_EQ(m->captions()[0].id, three.id);
    EXPECT_EQ(m->captions()[0].text, "one");
    EXPECT_EQ(m->captions()[1].text, "two three");
    EXPECT_NE(m->captions()[1].id, three.id);
    expectSpans(spans(*m), {0, 1.5, 1.5, 6, 6, 7});

    // "éé" is two characters of four code units: 0 + 5 × 2 / 5.
    const CaptionLine accents = line(0, 5, QString::fromUtf8("e\u0301e\u0301  x y"));
    m->setCaptions({accents});
    m->splitCaption(accents.id);
    expectSpans(spans(*m), {0, 2, 2, 5});
    EXPECT_EQ(m->captions()[1].text, "x y");

    // Nothing to split, nothing found, the last line: unchanged, no save.
    for (const QString& text : {QStringLiteral("word"), QStringLiteral("   "), QStringLiteral("tab\tseparated")}) {
        auto fresh = open(historyMovie("Nothing.mp4"));
        const CaptionLine l = line(0, 1, text);
        fresh->setCaptions({l});
        const int timers = clock.pendingTimers();
        fresh->splitCaption(l.id);
        fresh->splitCaption(QUuid::createUuid());
        fresh->mergeWithNext(l.id);
        fresh->nudge(QUuid::createUuid(), VideoEditorModel::CaptionEdge::end, 1);
        EXPECT_EQ(fresh->captions(), std::vector<CaptionLine>{l});
        EXPECT_FALSE(fresh->captionsPending());
        EXPECT_EQ(clock.pendingTimers(), timers);
    }

    const CaptionLine hello = line(1, 2, "Hello");
    m->setCaptions({hello, line(1.5, 1.8, "world"), line(3, 4, "")});
    m->mergeWithNext(hello.id);
    ASSERT_EQ(m->captions().size(), 2u);
    EXPECT_EQ(m->captions()[0].id, hello.id);
    EXPECT_EQ(m->captions()[0].text, "Hello world");
    expectSpans(spans(*m), {1, 2, 3, 4});
    // Nothing is trimmed: an empty text leaves its space.
    m->mergeWithNext(hello.id);
    EXPECT_EQ(m->captions()[0].text, "Hello world ");
    expectSpans(spans(*m), {1, 4});
}

// Moving an edge: the 0.2 s rule, the movie's end, starts never below 0,
// the re-sort, and the player showing the moved edge.
TEST_F(CaptionEditingTest, NudgeEdges) {
    auto m = open(historyMovie("Nudge.mp4"));
    using Edge = VideoEditorModel::CaptionEdge;
    struct Case {
        const char* name;
        double start, end, duration;
        Edge edge;
        double by;
        double newStart, newEnd, shown;
    };
    const Case cases[] = {
        {"end before the start keeps 0.2 s", 1, 3, 60, Edge::end, -2.5, 1, 1.2, 1},
        {"start past the end keeps 0.2 s", 1, 3, 60, Edge::start, 5, 2.8, 3, 2.8},
        {"start before 0 stops at 0", 1, 3, 60, Edge::start, -5, 0, 3, 0},
        {"end stops at the movie's end", 50, 59, 60, Edge::end, 5, 50, 60, 59.7},
        {"no limit before the duration is known", 50, 59, 0, Edge::end, 5, 50, 64, 63.7},
        {"end near the start shows the start", 4.9, 5.2, 60, Edge::end, -0.1, 4.9, 5.1, 4.9},
        {"end shows 0.3 s before it", 2, 5, 60, Edge::end, 0.1, 2, 5.1, 4.8},
        {"a short line near 0 never starts below it", 0.05, 0.15, 60, Edge::start, -0.1, 0, 0.15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m->setDuration(c.duration);
        seek(*m, 30);
        const CaptionLine l = line(c.start, c.end, "x");
        m->setCaptions({l});
        m->nudge(l.id, c.edge, c.by);
        expectSpans(spans(*m), {c.newStart, c.newEnd});
        // The player is past its 61 s end only when asked to be.
        EXPECT_NEAR(m->player().currentTime(), std::min(c.shown, m->player().duration()), 0.01);
    }
    // A start moved past a neighbour's reorders the lines.
    m->setDuration(60);
    const CaptionLine a = line(1, 3, "a"), b = line(2, 4, "b");
    m->setCaptions({a, b});
    m->nudge(a.id, Edge::start, 1.5);
    ASSERT_EQ(m->captions().size(), 2u);
    EXPECT_EQ(m->captions()[0].id, b.id);
    EXPECT_NEAR(m->captions()[1].start, 2.5, 1e-9);
}

// Find and replace is literal, ignores case, trims only spaces and tabs,
// and counts lines; the line under the playhead is the first holding it.
TEST_F(CaptionEditingTest, ReplaceAndCurrentLine) {
    auto m = open(historyMovie("Replace.mp4"));
    struct Case {
        const char* name;
        QString find, with;
        std::vector<QString> before, after;
        int changed;
    };
    const Case cases[] = {
        {"trimmed, any case, a line counts once", " \tTeh  ", "the", {"TEH teh", "nothing", "tEh"}, {"the the", "nothing", "the"}, 2},
        {"empty replacement deletes", "um ", "", {"um so um", "x"}, {" so ", "x"}, 1},
        {"regex characters match literally", "a.b", "X", {"axb a.b", "(a.b)*"}, {"axb X", "(X)*"}, 2},
        {"the replacement is not trimmed", "x", " y ", {"x"}, {" y "}, 1},
        {"only blanks", " \t ", "y", {"a b"}, {"a b"}, 0},
        {"a line break is not trimmed", "a\n", "y", {"a b"}, {"a b"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CaptionLine> lines;
        for (size_t i = 0; i < c.before.size(); ++i) lines.push_back(line(double(i), i + 1.0, c.before[i]));
        m->setCaptions(lines);
        const int pendingBefore = clock.pendingTimers();
        EXPECT_EQ(m->replaceInCaptions(c.find, c.with), c.changed);
        ASSERT_EQ(m->captions().size(), c.after.size());
        for (size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(m->captions()[i].text, c.after[i]);
            EXPECT_EQ(m->captions()[i].id, lines[i].id);
        }
        if (c.changed == 0) EXPECT_EQ(clock.pendingTimers(), pendingBefore);
    }
    m->setCaptions({});
    EXPECT_EQ(m->replaceInCaptions("a", "b"), 0);

    const CaptionLine first = line(1, 3), overlapping = line(2, 4), next = line(4, 5);
    m->setCaptions({first, overlapping, next});
    for (const auto& [at, id] : std::vector<std::pair<double, std::optional<QUuid>>>{
             {0.5, std::nullopt}, {1, first.id}, {2.5, first.id}, {3, overlapping.id}, {4, next.id}, {5, std::nullopt}}) {
        seek(*m, at);
        EXPECT_EQ(m->currentCaptionID(), id) << at;
    }
}

// A burst of edits is written once, 0.5 s after the last, off the GUI
// thread; a failed write is shown and keeps the edits pending until a later
// save succeeds.
TEST_F(CaptionEditingTest, SavesOnceAfterThePauseAndReportsFailures) {
    const QString movie = historyMovie("Save.mp4");
    RecordingTimeline sidecar;
    sidecar.clicks = {{1, 0.5, 0.5}};
    sidecar.studio = true;
    TimelineStore::save(sidecar, movie);
    auto m = open(movie, sidecar);
    QSignalSpy writes(m.get(), &VideoEditorModel::captionsWritten);
    m->setCaptionLanguage("en-US");
    const CaptionLine hello = line(1, 2, "hello there");
    m->setCaptions({hello});
    seek(*m, 10);
    m->addCaptionAtPlayhead();
    clock.advance(300);
    m->replaceInCaptions("zzz", "never"); // changes nothing: no edit
    m->replaceInCaptions("hello", "HELLO");
    clock.advance(300);
    m->splitCaption(hello.id);
    clock.advance(499);
    TestSupport::spin(50);
    EXPECT_EQ(writes.count(), 0);
    EXPECT_TRUE(m->captionsPending());
    clock.advance(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return writes.count() == 1; }));
    TestSupport::spin(50);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_TRUE(writes[0][0].toBool());
    EXPECT_FALSE(m->captionsPending());
    std::optional<RecordingTimeline> stored = TimelineStore::load(movie);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->captions.size(), 3u);
    EXPECT_EQ(stored->captions, m->captions());
    EXPECT_EQ(stored->captions[0].text, "HELLO");
    EXPECT_EQ(stored->captionsLanguage, "en-US");
    EXPECT_TRUE(stored->studio);           // the rest of the sidecar stays
    EXPECT_EQ(stored->clicks.size(), 1u);
    EXPECT_TRUE(m->timeline() && m->timeline()->captions == m->captions());

    // A folder where the sidecar goes makes the write fail (the tests run
    // as root, who can write into read-only folders).
    const QString path = TimelineStore::sidecarPath(movie);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path + "/blocked"));
    m->mergeWithNext(m->captions()[0].id);
    clock.advance(500);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return writes.count() == 2; }));
    EXPECT_FALSE(writes[1][0].toBool());
    EXPECT_TRUE(toastText().startsWith("Could not save captions: ")) << qPrintable(toastText());
    EXPECT_TRUE(m->captionsPending());
    EXPECT_EQ(m->captions().size(), 2u);
    // Writable again: the next edit saves everything.
    ASSERT_TRUE(QDir(path).removeRecursively());
    m->nudge(m->captions()[0].id, VideoEditorModel::CaptionEdge::end, 0.1);
    clock.advance(500);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return writes.count() == 3; }));
    EXPECT_TRUE(writes[2][0].toBool());
    EXPECT_FALSE(m->captionsPending());
    stored = TimelineStore::load(movie);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->captions, m->captions());
}

// A movie outside the history keeps its lines in the window only: nothing
// is written anywhere, and the first save says so once.
TEST_F(CaptionEditingTest, MovieOutsideHistoryIsToldOnce) {
    const QString movie = scratchFolder("caption-outside") + "/Outside.mp4";
    copyMovie(movie);
    auto m = open(movie);
    seek(*m, 2);
    m->addCaptionAtPlayhead();
    clock.advance(500);
    EXPECT_EQ(toastText(), QString::fromUtf8("Captions of files outside the history are kept only while this window "
                                             "is open. Save SRT\u2026 keeps them."));
    EXPECT_FALSE(m->captionsPending());
    EXPECT_FALSE(m->hasTimeline());
    EXPECT_FALSE(QFileInfo::exists(TimelineStore::sidecarPath(movie)));
    clearToast();
    m->addCaptionAtPlayhead();
    m->saveCaptions();
    EXPECT_EQ(Toast::panel(), nullptr);
    EXPECT_EQ(m->captions().size(), 2u);
    // The studio renderer still gets the lines.
    ASSERT_TRUE(m->currentTimeline());
    EXPECT_EQ(m->currentTimeline()->captions, m->captions());
}

// Closing a window, and quitting, 0.2 s after an edit: the sidecar holds it.
TEST_F(CaptionEditingTest, ClosingAndQuittingSavePendingEdits) {
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "close");
        const QString movie = historyMovie(quit ? "Quit.mp4" : "Close.mp4");
        VideoEditorWindowController::open(movie);
        ASSERT_TRUE(TestSupport::waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000));
        VideoEditorWindow* window = VideoEditorWindowController::windows().back();
        VideoEditorModel& m = window->model();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return m.isLoaded(); }, 20000));
        const QUuid id = m.addCaptionAtPlayhead();
        clock.advance(200);
        if (quit) {
            VideoEditorWindowController::closeAll();
            // Written before the application could end.
            std::optional<RecordingTimeline> stored = TimelineStore::load(movie);
            ASSERT_TRUE(stored);
            ASSERT_EQ(stored->captions.size(), 1u);
            EXPECT_EQ(stored->captions[0].id, id);
        } else {
            window->close();
            ASSERT_TRUE(TestSupport::waitUntil([&] {
                const std::optional<RecordingTimeline> stored = TimelineStore::load(movie);
                return stored && stored->captions.size() == 1 && stored->captions[0].id == id;
            }));
        }
        EXPECT_TRUE(VideoEditorWindowController::windows().isEmpty());
        TestSupport::spin(20);
    }
}

namespace {

struct Script {
    int runs = 0;
    std::vector<CaptionLine> lines;
    QString failure;
    std::shared_ptr<QPromise<void>> gate;
    QString language;
};

QCoro::Task<Captions::Transcription> scripted(Script* s, QString language) {
    ++s->runs;
    s->language = language;
    QFuture<void> open = s->gate->future();
    co_await open;
    if (!s->failure.isEmpty()) throw CaptionsFailure(s->failure);
    co_return Captions::Transcription{s->lines, language};
}

} // namespace

// Transcription runs once at a time and counts one use; its lines replace
// the old ones and turn the captions on; no speech clears them with the
// message the sidecar's microphone asks for; a failure keeps everything.
TEST_F(CaptionEditingTest, Transcribe) {
    Defaults::shared().set("shareStats", true);
    auto uses = [] { return Defaults::shared().object("usageCounts").toMap().value("video.transcribe").toInt(); };
    struct Case {
        const char* name;
        std::vector<CaptionLine> lines;
        QString failure;
        std::optional<std::optional<bool>> microphone; // none: no sidecar
        QString message;
        size_t linesAfter;
        bool captionsOn;
    };
    const QString noSpeech = "No speech found in this recording";
    const Case cases[] = {
        {"lines", {line(0.5, 1.5, "hello world")}, {}, std::nullopt, {}, 1, true},
        {"no speech, microphone off", {}, {}, std::optional<bool>(false),
         "No speech found. The microphone was off for this recording: turn on Settings, Recording, Record the microphone",
         0, false},
        {"no speech, microphone unknown", {}, {}, std::optional<bool>(), noSpeech, 0, false},
        {"no speech, no sidecar", {}, {}, std::nullopt, noSpeech, 0, false},
        {"failure", {}, "Speech recognition does not support xx-XX.", std::optional<bool>(true),
         "Speech recognition does not support xx-XX.", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearToast();
        const QString movie = historyMovie("Speech.mp4");
        std::optional<RecordingTimeline> sidecar;
        if (c.microphone) {
            sidecar = RecordingTimeline({}, true);
            sidecar->microphone = *c.microphone;
            TimelineStore::save(*sidecar, movie);
        }
        auto m = open(movie, sidecar);
        m->setCaptions({line(0, 1, "old"), line(1, 2, "lines")});
        StudioStyle look = m->style();
        look.captions = false;
        m->setStyle(look);
        m->setCaptionLanguage("en-GB");
        Script script{0, c.lines, c.failure, std::make_shared<QPromise<void>>(), {}};
        script.gate->start();
        VideoEditorModel::setTranscriberForTesting(
            [&script](QString, QString language) { return scripted(&script, language); });
        QSignalSpy previews(m.get(), &VideoEditorModel::previewRequested);
        const int usesBefore = uses();
        m->transcribe();
        m->transcribe();
        EXPECT_TRUE(m->transcribing());
        TestSupport::spin(20);
        EXPECT_EQ(script.runs, 1);
        EXPECT_EQ(script.language, "en-GB");
        EXPECT_EQ(uses(), usesBefore + 1);
        script.gate->finish();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !m->transcribing(); }));
        if (!c.message.isEmpty())
            ASSERT_TRUE(TestSupport::waitUntil([&] { return toastText() == c.message; })) << qPrintable(toastText());
        else
            ASSERT_TRUE(TestSupport::waitUntil([&] { return m->captions() == c.lines; }));
        EXPECT_EQ(m->captions().size(), c.linesAfter);
        EXPECT_EQ(m->style().captions, c.captionsOn);
        if (c.captionsOn) EXPECT_GE(previews.count(), 1);
        if (c.failure.isEmpty()) EXPECT_EQ(m->hasTimeline(), c.microphone.has_value());
    }
    Defaults::shared().set("shareStats", false);
}

// The language offered first: the locale's own, then its language, then
// English, then the first; a language already offered stays.
TEST_F(CaptionEditingTest, LanguageChoice) {
    struct Case {
        const char* name;
        QStringList list;
        QString locale, current, chosen;
    };
    const Case cases[] = {
        {"the locale itself", {"en-GB", "en-US"}, "en_GB", "xx", "en-GB"},
        {"the locale's language", {"en-AU", "fr-FR"}, "en_US", "xx", "en-AU"},
        {"English otherwise", {"fr-FR", "en-IN", "en-US"}, "de_DE", "xx", "en-IN"},
        {"the first otherwise", {"fr-FR", "it-IT"}, "de_DE", "xx", "fr-FR"},
        {"an entry spelled with _", {"fr_CA", "fr-FR"}, "fr_CA", "xx", "fr_CA"},
        {"empty list", {}, "de_DE", "xx", "en-US"},
        {"already offered", {"en-GB", "fr-FR"}, "en_GB", "fr-FR", "fr-FR"},
    };
    FakeSpeechRecognizer recognizer;
    SpeechRecognizer::setCurrent(&recognizer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = open(scratchFolder("caption-languages") + "/none.mp4");
        recognizer.supported = c.list;
        VideoEditorModel::setLocaleNameForTesting(c.locale);
        m->setCaptionLanguage(c.current);
        m->loadCaptionLanguages();
        EXPECT_EQ(m->captionLanguage(), c.chosen);
        QStringList sorted = c.list;
        sorted.sort();
        EXPECT_EQ(m->captionLanguages(), sorted);
        // Built once: a later list is not asked for.
        recognizer.supported = {"zz-ZZ"};
        m->loadCaptionLanguages();
        EXPECT_EQ(m->captionLanguages(), c.list.isEmpty() ? QStringList{"zz-ZZ"} : sorted);
    }
    SpeechRecognizer::setCurrent(nullptr);
}

// SubRip of the trimmed range, read back by ffmpeg; a cancelled dialog
// writes nothing; an unwritable target says why.
TEST_F(CaptionEditingTest, ExportSRT) {
    ScriptedFileDialogPresenter dialogs;
    FileDialogPresenter::setCurrent(&dialogs);
    auto m = open(historyMovie("Talk.mp4"));
    m->setTrimStart(5);
    m->setTrimEnd(20);
    m->setCaptions({line(4, 6, QString::fromUtf8("first, café")), line(10.25, 12.5, "second"), line(20, 21, "after")});
    const QString out = scratchFolder("caption-srt") + "/out.srt";
    QFile::remove(out);

    // Cancelled: nothing written, nothing said.
    awaitTask(finished(m->exportSRT()));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].kind, FileDialogRequest::Kind::save);
    EXPECT_EQ(dialogs.asked[0].suggestedName, "Talk.srt");
    EXPECT_EQ(dialogs.asked[0].nameFilters, QStringList{"SubRip (*.srt)"});
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(Toast::panel(), nullptr);

    dialogs.answers.push_back({out});
    awaitTask(finished(m->exportSRT()));
    EXPECT_EQ(toastText(), "Captions saved");
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QString::fromUtf8("1\n00:00:00,000 --> 00:00:01,000\nfirst, café\n\n2\n00:00:05,250 --> 00:00:07,500\nsecond\n\n"));
    // Another reader takes every cue with our times and texts.
    const QString vtt = TestSupport::output("ffmpeg", {"-v", "error", "-i", out, "-f", "webvtt", "-"});
    EXPECT_TRUE(vtt.contains(QString::fromUtf8("00:00.000 --> 00:01.000\nfirst, café"))) << qPrintable(vtt);
    EXPECT_TRUE(vtt.contains("00:05.250 --> 00:07.500\nsecond")) << qPrintable(vtt);
    EXPECT_FALSE(vtt.contains("after"));

    clearToast();
    const QString blocker = scratchFolder("caption-srt") + "/a-file";
    QFile(blocker).open(QIODevice::WriteOnly);
    dialogs.answers.push_back({blocker + "/out.srt"});
    awaitTask(finished(m->exportSRT()));
    EXPECT_TRUE(toastText().startsWith("Could not save captions: ")) << qPrintable(toastText());

    // No lines: no dialog.
    m->setCaptions({});
    awaitTask(finished(m->exportSRT()));
    EXPECT_EQ(dialogs.asked.size(), 3u);
    FileDialogPresenter::setCurrent(nullptr);
}

// Sidecar lines with inverted and negative times, a 1 MB text and 100,000
// lines: every operation ends, quickly, without a crash.
TEST_F(CaptionEditingTest, HostileLines) {
    auto m = open(historyMovie("Hostile.mp4"));
    m->setDuration(61);
    std::vector<CaptionLine> lines;
    lines.push_back(line(5, -3, "inverted times"));
    lines.push_back(line(-10, -2, "negative"));
    lines.push_back(line(1, 2, QString(1 << 20, u'a') + " " + QString(1000, u'b')));
    for (int i = 0; i < 100000; ++i) lines.push_back(line(i * 0.01, i * 0.01 + 0.5, "word (a+b)* word"));
    m->setCaptions(lines);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(m->replaceInCaptions("(A+B)*", "x"), 100000);
    m->splitCaption(lines[2].id);
    m->nudge(lines[0].id, VideoEditorModel::CaptionEdge::start, -1);
    m->nudge(lines[1].id, VideoEditorModel::CaptionEdge::end, 0.1);
    m->mergeWithNext(lines[1].id);
    m->addCaptionAtPlayhead();
    (void)m->currentCaptionID();
    m->saveCaptions();
    EXPECT_LT(timer.elapsed(), 20000);
    for (const CaptionLine& l : m->captions())
        if (l.id == lines[0].id) EXPECT_EQ(l.start, 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m->captionsPending(); }, 30000));
}

} // namespace inCaptionEditingTest
