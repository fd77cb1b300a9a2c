// Words grouped into caption lines, and lines written as a transcript and
// as SubRip text: each rule of the grouping, time stamps, and times or texts
// that would corrupt the output.

#include "Recording/Captions/Captions.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace inCaptionTextTest {

namespace {

struct Line {
    double start, end;
    QString text;
};

struct GroupCase {
    const char* name;
    std::vector<RecognizedWord> words;
    std::vector<Line> lines;
};

std::vector<RecognizedWord> evenWords(int count, double step, double duration) {
    std::vector<RecognizedWord> words;
    for (int i = 0; i < count; ++i) words.push_back({QStringLiteral("w%1").arg(i + 1), i * step, duration});
    return words;
}

QString repeated(const QString& piece, int times) {
    QString s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

CaptionLine caption(double start, double end, const QString& text) {
    CaptionLine c;
    c.start = start;
    c.end = end;
    c.text = text;
    return c;
}

} // namespace

TEST(CaptionTextTest, GroupsWordsIntoLines) {
    const QString accented = QStringLiteral("e\u0301"); // two code units, one character
    const std::vector<GroupCase> cases{
        {"a full stop closes a line; lines linger up to the next one",
         {{"Hello", 0.0, 0.3}, {"world.", 0.35, 0.3}, {"This", 2.0, 0.2}, {"is", 2.25, 0.1}, {"it", 2.4, 0.2}},
         {{0.0, 1.25, "Hello world."}, {2.0, 3.2, "This is it"}}},
        {"a short word lasts at least 0.12 s", {{"hm", 1.0, 0.05}}, {{1.0, 1.72, "hm"}}},
        {"a blank segment is skipped and does not move the previous end",
         {{"a", 0, 0.2}, {" \t ", 0.5, 0.3}, {"b", 0.95, 0.2}},
         {{0, 0.8, "a"}, {0.95, 1.75, "b"}}},
        {"spaces and tabs around a word go", {{"\t well ", 0, 0.3}}, {{0, 0.9, "well"}}},
        {"eight words close a line and the ninth joins it back", evenWords(9, 0.2, 0.15),
         {{0, 2.35, "w1 w2 w3 w4 w5 w6 w7 w8 w9"}}},
        {"a word longer than a line stands alone",
         {{"short", 0, 0.2}, {repeated("x", 45), 0.3, 0.3}},
         {{0, 0.3, "short"}, {0.3, 1.2, repeated("x", 45)}}},
        {"characters are counted as the reader sees them",
         {{repeated(accented, 20), 0, 0.3}, {repeated(accented, 21), 0.4, 0.3}},
         {{0, 1.3, repeated(accented, 20) + " " + repeated(accented, 21)}}},
        {"a line lasts at most four seconds",
         {{"a", 0, 0.3}, {"b", 0.6, 0.3}, {"c", 1.2, 0.3}, {"d", 1.8, 0.3}, {"e", 2.4, 0.3}, {"f", 3.0, 0.3},
          {"g", 3.6, 0.5}, {"h", 4.2, 0.3}, {"i", 4.6, 0.3}},
         {{0, 3.6, "a b c d e f"}, {3.6, 5.5, "g h i"}}},
        {"a short line close behind joins the line before",
         {{"one", 0, 0.2}, {"two", 0.25, 0.2}, {"three", 0.5, 0.2}, {"four.", 0.75, 0.25}, {"five", 1.3, 0.2}},
         {{0, 2.1, "one two three four. five"}}},
        {"a short line 0.4 s or more behind stays apart",
         {{"one", 0, 0.2}, {"two", 0.25, 0.2}, {"three", 0.5, 0.2}, {"four.", 0.75, 0.25}, {"five", 1.5, 0.2}},
         {{0, 1.5, "one two three four."}, {1.5, 2.3, "five"}}},
        {"no words, no lines", {}, {}},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CaptionLine> lines = Captions::group(c.words);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NEAR(lines[i].start, c.lines[i].start, 1e-9) << i;
            EXPECT_NEAR(lines[i].end, c.lines[i].end, 1e-9) << i;
            EXPECT_EQ(lines[i].text, c.lines[i].text) << i;
        }
        for (size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i].id, lines[i - 1].id);
    }
}

TEST(CaptionTextTest, WritesTranscriptsAndSubRip) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct TextCase {
        const char* name;
        QString got, expected;
    };
    const std::vector<TextCase> cases{
        {"transcript marks are minutes and seconds, truncated",
         Captions::transcript({caption(5.9, 7, "first"), caption(125.0, 127, "second")}), "[0:05] first\n[2:05] second"},
        {"no captions, no transcript", Captions::transcript({}), ""},
        {"transcript minutes do not wrap into hours", Captions::transcript({caption(3725, 3726, "late")}),
         "[62:05] late"},
        {"transcript of times that are not numbers, negative or huge",
         Captions::transcript({caption(nan, 1, "a"), caption(-4, 1, "b"), caption(1e300, inf, "c")}),
         "[0:00] a\n[0:00] b\n[16666666666:40] c"},
        {"line breaks in a caption become one space",
         Captions::transcript({caption(1, 2, "one\r\ntwo\u2028\u2029three\rfour\n\nfive")}),
         "[0:01] one two three four five"},
        {"subrip takes what overlaps the range and counts only those",
         Captions::srt({caption(2, 9, "gone"), caption(8, 12, "early"), caption(19, 25, "late")}, 10, 20),
         "1\n00:00:00,000 --> 00:00:02,000\nearly\n\n2\n00:00:09,000 --> 00:00:10,000\nlate\n\n"},
        {"subrip of nothing in range", Captions::srt({caption(2, 9, "gone")}, 10, 20), ""},
        {"subrip keeps one block per caption whatever its text",
         Captions::srt({caption(1, 2, "one\n\ntwo"), caption(3, 4, "three\r\n")}, 0, 10),
         "1\n00:00:01,000 --> 00:00:02,000\none two\n\n2\n00:00:03,000 --> 00:00:04,000\nthree \n\n"},
        {"an end before its start gets the start's stamp", Captions::srt({caption(5, 3, "odd")}, 0, 10),
         "1\n00:00:05,000 --> 00:00:05,000\nodd\n\n"},
        {"an endless caption ends at the range's end", Captions::srt({caption(1, inf, "on")}, 0, 10),
         "1\n00:00:01,000 --> 00:00:10,000\non\n\n"},
        {"a caption that is not a number is left out", Captions::srt({caption(nan, nan, "x")}, 0, 10), ""},
        {"stamp: milliseconds round half away from zero", Captions::srtStamp(3725.0006), "01:02:05,001"},
        {"stamp: hours do not wrap", Captions::srtStamp(4000000), "1111:06:40,000"},
        {"stamp: negative is zero", Captions::srtStamp(-3), "00:00:00,000"},
        {"stamp: not a number is zero", Captions::srtStamp(nan), "00:00:00,000"},
        {"stamp: endless is clamped", Captions::srtStamp(inf), "277777777:46:40,000"},
        {"stamp: under half a millisecond rounds down", Captions::srtStamp(59.9994), "00:00:59,999"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

} // namespace inCaptionTextTest
