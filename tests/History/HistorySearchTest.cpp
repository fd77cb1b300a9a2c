#include "History/HistorySearch.h"
#include "HistoryTestSupport.h"
#include "TestSupport.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace inHistorySearchTest {

using namespace HistoryTest;

TEST(HistoryRecord, KindAndDurationLabel) {
    using K = HistoryRecord::Kind;
    const std::pair<const char*, K> kinds[] = {{"a.mp4", K::video}, {"a.MOV", K::video}, {"a.m4v", K::video},
                                               {"a.GIF", K::gif},   {"a.png", K::image}, {"noext", K::image},
                                               {"a.mov.png", K::image}, {"/h/a.mp4/clip", K::image}};
    for (const auto& [path, kind] : kinds) EXPECT_EQ(HistoryRecord::kindOf(path), kind) << path;
    EXPECT_EQ(allCases<K>(), (std::vector<K>{K::image, K::video, K::gif}));

    const std::pair<std::optional<double>, std::optional<QString>> labels[] = {
        {0.4, "0:00"}, {59.5, "1:00"}, {3725, "62:05"}, {0.5, "0:01"}, {0, std::nullopt}, {-3, std::nullopt},
        {std::nullopt, std::nullopt}};
    for (const auto& [duration, label] : labels) {
        HistoryRecord r;
        r.duration = duration;
        EXPECT_EQ(r.durationLabel(), label) << duration.value_or(-99);
    }
}

TEST(HistorySearch, WordsMatchAnywhereInAnyField) {
    HistoryRecord r;
    r.name = "Shot.png";
    r.text = "Your invoice\nis ready";
    r.window = "Grand Total";
    r.app = "Mail";
    const QByteArray hay = HistorySearch::haystack(r);
    struct Case {
        const char* query;
        bool match;
    };
    const Case cases[] = {
        {"Total INVOICE", true}, {"invoice total", true}, {"", true},          {" \t\n ", true},
        {"voic", true},          {"mail shot.png", true}, {"ready\tyour", true}, {"invoice missing", false},
        {"is ready", true},      {"isready", false},      {"café", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistorySearch::matches(hay, HistorySearch::words(c.query)), c.match) << c.query;
    // Composed and decomposed accents match each other; other accents do not.
    r.text = QString::fromUtf8("Cafe\xCC\x81 menu"); // e + combining acute
    EXPECT_TRUE(HistorySearch::matches(HistorySearch::haystack(r), HistorySearch::words(QString::fromUtf8("CAFÉ"))));
    EXPECT_FALSE(HistorySearch::matches(HistorySearch::haystack(r), HistorySearch::words("cafe menu x")));
    EXPECT_FALSE(HistorySearch::matches(HistorySearch::haystack(r), HistorySearch::words(QString::fromUtf8("cafè"))));
}

TEST(HistorySearch, SnippetAroundFirstWord) {
    QString text;
    for (int i = 0; i < 200; ++i) text += QChar('a' + i % 20);
    text.replace(100, 5, "HELLO");
    const auto s = HistorySearch::snippet(text, "hello world");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, QChar(0x2026) + text.mid(76, 65) + QChar(0x2026));

    struct Case {
        const char* text;
        const char* query;
        std::optional<QString> snippet;
    };
    const QString e = QChar(0x2026);
    const Case cases[] = {
        {"short text with invoice inside", "INVOICE", "short text with invoice inside"},
        {"line one\nline two", "two", "line one line two"},
        {"", "x", std::nullopt},
        {"  padded  ", "padded", "padded"},
        {"0123456789012345678901234567890123456789012345678901234567890123456789", "",
         "012345678901234567890123456789012345678901234567890123456789"},
        {"0123456789012345678901234567890123456789012345678901234567890123456789", "nothing here",
         "012345678901234567890123456789012345678901234567890123456789"},
        {"abcdefghijklmnopqrstuvwxyz target 0123456789012345678901234567890123456789", "target",
         e + "defghijklmnopqrstuvwxyz target 01234567890123456789012345678901234" + e},
    };
    for (const Case& c : cases) EXPECT_EQ(HistorySearch::snippet(QString::fromUtf8(c.text), c.query), c.snippet) << c.text;
}

TEST(HistorySearch, SnippetCountsCharactersNotCodeUnits) {
    // Lower-casing "İ" gives two code units and emoji are two code units
    // each: offsets must still land in the original text.
    const QString prefix = QString::fromUtf8("İİİİİİİİİİ😀😀😀😀😀😀😀😀😀😀İİİİİİİİİİ"); // 30 characters
    const QString text = prefix + "MATCH" + QString(40, 'z');
    const auto s = HistorySearch::snippet(text, "match");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, QChar(0x2026) + QString::fromUtf8("İİİİ😀😀😀😀😀😀😀😀😀😀İİİİİİİİİİ") + "MATCH" + QString(36, 'z') +
                      QChar(0x2026));
}

TEST(HistorySearch, IndexLooksUpRecordsByFileName) {
    auto& index = HistoryIndex::shared();
    const QString path = putCapture("Receipt.png", png());
    index.setKeep(true, path); // makes a record without a scan
    const QString other = HistoryManager::shared().directory() + "/Unindexed Invoice.png";
    EXPECT_TRUE(index.matches(other, "invoice"));
    EXPECT_FALSE(index.snippet(other, "invoice"));
    EXPECT_TRUE(index.matches(path, "receipt"));
    EXPECT_FALSE(index.matches(path, "receipt total"));
    EXPECT_FALSE(index.snippet(path, "receipt")); // no text yet
}

TEST(HistorySearch, BatchSearchFollowsChanges) {
    auto& index = HistoryIndex::shared();
    const QString dir = HistoryManager::shared().directory();
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    for (const char* n : {"a.png", "b.png", "c.png", "d.png"}) index.setKeep(false, dir + "/" + n);
    EXPECT_EQ(sorted(index.search("png")), QStringList({"a.png", "b.png", "c.png", "d.png"}));
    EXPECT_EQ(sorted(index.search("  ")), QStringList({"a.png", "b.png", "c.png", "d.png"}));
    EXPECT_EQ(index.search("b.png"), QStringList({"b.png"}));
    // Changes after the first search: removal from the middle, an added
    // record, a changed one, and the per-capture test agreeing throughout.
    index.remove(dir + "/b.png");
    index.setKeep(true, dir + "/e.png");
    EXPECT_EQ(sorted(index.search("png")), QStringList({"a.png", "c.png", "d.png", "e.png"}));
    EXPECT_TRUE(index.search("b.png").isEmpty());
    EXPECT_TRUE(index.matches(dir + "/b.png", "b.png")); // no record: its file name still matches
    EXPECT_EQ(index.search("d.png"), QStringList({"d.png"}));
    EXPECT_TRUE(index.matches(dir + "/d.png", "D.PNG"));
    index.removeAll();
    EXPECT_TRUE(index.search("png").isEmpty());
    index.setKeep(true, dir + "/f.png");
    EXPECT_EQ(index.search("f"), QStringList({"f.png"}));
}

TEST(HistorySearch, MatchingAgreesWithPlainSubstringSearch) {
    // Words at every offset and across every block edge of the fast scan,
    // from a small alphabet so that near misses are common.
    QRandomGenerator rng(7);
    const char alphabet[] = "ab c\n";
    for (int round = 0; round < 4000; ++round) {
        QByteArray hay, word;
        const int size = rng.bounded(70), length = 1 + rng.bounded(6);
        for (int i = 0; i < size; ++i) hay.append(alphabet[rng.bounded(5)]);
        for (int i = 0; i < length; ++i) word.append(alphabet[rng.bounded(3)]);
        ASSERT_EQ(HistorySearch::matches(hay, {word}), hay.contains(word)) << hay.constData() << " / " << word.constData();
    }
    const QByteArray longWord = QByteArray(40, 'x') + "y";
    EXPECT_TRUE(HistorySearch::matches(QByteArray(100, 'x') + "y", {longWord}));
    EXPECT_FALSE(HistorySearch::matches(QByteArray(100, 'x'), {longWord}));
    EXPECT_FALSE(HistorySearch::matches("xy", {longWord}));
    EXPECT_TRUE(HistorySearch::matches("anything", {}));
}

TEST(HistorySearch, NarrowingFindsWhatAFullMatchFinds) {
    // Typing, deleting, replacing and reordering words: the narrowed answer
    // is always the full one.
    const std::vector<QByteArray> hays = {"invoice total 2026", "invoice 2025", "total", "", "tot invoice",
                                          "invoice total 2026 draft", "zz", "to toe tot 2 total", "t"};
    HistorySearch::Narrowing narrowing;
    narrowing.reset(hays);
    const char* queries[] = {"i", "in", "inv", "invoice", "invoice ", "invoice t", "invoice tot", "invoice total 2",
                             "invoice total 2026", "invoice total 202", "total invoice", "tot", "zz", "z", "", "draft",
                             "2026 draft", "x", "t", "to", "tot", "tota", "total", "total 2", "tot 2", "2 t",
                             "2 to", "2 tot", "2 tota", "2 total", "2 tota", "invoice to", "invoice toe"};
    for (const char* q : queries) {
        const QList<QByteArray> words = HistorySearch::words(QString::fromUtf8(q));
        std::vector<int> expected;
        for (size_t i = 0; i < hays.size(); ++i)
            if (HistorySearch::matches(hays[i], words)) expected.push_back(int(i));
        EXPECT_EQ(narrowing.match(words), expected) << q;
    }
    narrowing.reset({"other"});
    EXPECT_EQ(narrowing.match(HistorySearch::words("x")), std::vector<int>{});
    EXPECT_EQ(narrowing.match(HistorySearch::words("o")), std::vector<int>{0});
}

} // namespace inHistorySearchTest
