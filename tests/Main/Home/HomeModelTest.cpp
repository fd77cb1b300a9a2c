#include "Main/Pages/Home/CaptureAction.h"
#include "Main/Pages/Home/HomeModel.h"

#include <gtest/gtest.h>
#include <array>

namespace inHomeModelTest {

TEST(HomeModel, GreetingFollowsTheHour) {
    const struct {
        int hour;
        const char* text;
    } cases[] = {{4, "Working late"},    {5, "Good morning"},  {11, "Good morning"},  {12, "Good afternoon"},
                 {16, "Good afternoon"}, {17, "Good evening"}, {21, "Good evening"},  {22, "Working late"},
                 {0, "Working late"},    {23, "Working late"}};
    for (const auto& c : cases) EXPECT_EQ(Home::greeting(c.hour), c.text) << c.hour;
}

TEST(HomeModel, SummaryKeepsTheNewestFourteenAndCountsEveryEntry) {
    const struct {
        QStringList items;
        qsizetype recent;
        qint64 recordings;
    } cases[] = {
        {{}, 0, 0},
        {{"/h/a.png", "/h/CLIP.MOV", "/h/b.gif", "/h/c.m4v", "/h/d.mp4", "/h/e.pdf", "/h/noext"}, 7, 4},
        {[] {
             QStringList twenty;
             for (int i = 0; i < 20; ++i) twenty << QStringLiteral("/h/%1.png").arg(i);
             return twenty;
         }(),
         14, 0},
    };
    for (const auto& c : cases) {
        const Home::FolderSummary summary = Home::summarize(c.items);
        EXPECT_EQ(summary.captures, c.items.size());
        EXPECT_EQ(summary.recordings, c.recordings);
        ASSERT_EQ(summary.recent.size(), c.recent);
        EXPECT_EQ(summary.recent, c.items.mid(0, c.recent)) << "newest first, in the listing's order";
    }
}

TEST(HomeModel, IndexCountsTakeEveryRecordWithAnyTextOrKeep) {
    QHash<QString, HistoryRecord> records;
    const auto add = [&](const char* name, const char* text, bool keep) {
        HistoryRecord r;
        r.text = QString::fromUtf8(text);
        r.keep = keep;
        records.insert(QString::fromUtf8(name), r);
    };
    add("blank.png", "", false);
    add("spaces.png", "  \n\t", false); // whitespace still counts as text
    add("gone.png", "invoice 42", true); // its file may be deleted: still counted
    add("kept.mov", "", true);
    Home::Totals totals{5, 1, 99, 99};
    Home::countRecords(records, totals);
    EXPECT_EQ(totals, (Home::Totals{5, 1, 2, 2}));
}

TEST(HomeModel, RelativeDateReadsInShortUnits) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    const struct {
        qint64 secondsAgo;
        const char* text;
    } cases[] = {{0, "0 sec. ago"},           {42, "42 sec. ago"},        {5 * 60, "5 min. ago"},
                 {2 * 3600 + 59, "2 hr. ago"}, {86400, "1 day ago"},       {3 * 86400, "3 days ago"},
                 {15 * 86400, "2 wk. ago"},    {65 * 86400, "2 mo. ago"}, {800 * 86400, "2 yr. ago"},
                 {-300, "in 5 min."}};
    for (const auto& c : cases)
        EXPECT_EQ(Home::relativeDate(now.addSecs(-c.secondsAgo), now), c.text) << c.secondsAgo;
    EXPECT_EQ(Home::relativeDate(std::nullopt, now), "");
}

TEST(HomeModel, FallbackTitlesByKind) {
    EXPECT_EQ(Home::fallbackTitle(HistoryRecord::kindOf("a.PNG")), "Screenshot");
    EXPECT_EQ(Home::fallbackTitle(HistoryRecord::kindOf("a.MOV")), "Recording");
    EXPECT_EQ(Home::fallbackTitle(HistoryRecord::kindOf("a.gif")), "GIF");
}

TEST(HomeModel, TipsGoRoundAndSpeakThisDesktopsWords) {
    ASSERT_EQ(Tips::all().size(), Tips::kCount);
    EXPECT_EQ(Tips::next(7), 0);
    EXPECT_EQ(Tips::next(3), 4);
    EXPECT_TRUE(Tips::all()[5].contains("Alt-scroll")) << Tips::all()[5].toStdString();
    EXPECT_TRUE(Tips::all()[6].contains("Firefox")) << Tips::all()[6].toStdString();
    EXPECT_TRUE(Tips::all()[6].contains(QChar(0x201c)) && Tips::all()[6].contains(QChar(0x201d)));
    EXPECT_TRUE(Tips::all()[7].contains("framelux://"));
    EXPECT_TRUE(Tips::all()[0].contains(QChar(0x00d7)));

    // Every tip comes first about equally often (8000 draws: 1000 ± 150).
    QRandomGenerator random(1234);
    std::array<int, Tips::kCount> firsts{};
    for (int i = 0; i < 8000; ++i) ++firsts[size_t(Tips::first(random))];
    for (int n : firsts) EXPECT_NEAR(n, 1000, 150);
}

TEST(HomeModel, CaptureTilesInPageOrder) {
    const QList<CaptureAction>& all = CaptureAction::all();
    ASSERT_EQ(all.size(), 8);
    const struct {
        const char* id;
        const char* title;
        const char* subtitle;
        HotkeyAction hotkey;
    } rows[] = {
        {"area", "Capture Area", "Drag to select", HotkeyAction::captureArea},
        {"window", "Window", "Clean, with shadow", HotkeyAction::captureWindow},
        {"full", "Full Screen", "The whole display", HotkeyAction::captureFullscreen},
        {"scroll", "Scrolling", "Whole pages", HotkeyAction::scrollingCapture},
        {"record", "Record Screen", "Video with audio", HotkeyAction::recordScreen},
        {"gif", "Record GIF", "Loops anywhere", HotkeyAction::recordGIF},
        {"ocr", "Capture Text", "OCR & QR codes", HotkeyAction::captureText},
        {"aio", "All in One", "Select, then decide", HotkeyAction::allInOne},
    };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(all[i].id, rows[i].id);
        EXPECT_EQ(all[i].title, rows[i].title);
        EXPECT_EQ(all[i].subtitle, rows[i].subtitle);
        EXPECT_EQ(all[i].hotkey, rows[i].hotkey);
        EXPECT_EQ(all[i].colors.size(), 2);
        EXPECT_TRUE(bool(all[i].run));
    }
}

} // namespace inHomeModelTest
