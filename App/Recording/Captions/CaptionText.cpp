// Grouping recognised words into lines, and the two text forms of lines.

#include "Recording/Captions/Captions.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace Captions {
namespace {

constexpr double kShortestWord = 0.12;
constexpr double kPauseBreak = 0.7;
constexpr int kLineLength = 42;
constexpr int kWordsPerLine = 8;
constexpr double kLineDuration = 4.0;
constexpr int kShortLine = 2;
constexpr double kJoinGap = 0.4;
constexpr int kJoinedLength = 49;
constexpr double kLinger = 0.6;
// Far beyond any recording; keeps every conversion to an integer defined.
constexpr double kLongest = 1e12;

// User-perceived characters: a letter with its marks, or an emoji, is one.
int characters(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

QString trimmed(const QString& text) {
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t')) ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t')) --to;
    return text.mid(from, to - from);
}

int wordCount(const QString& text) { return int(text.split(u' ', Qt::SkipEmptyParts).size()); }

// An edited caption may hold line breaks; one line of text each, so that a
// break cannot end a SubRip block early.
QString oneLine(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    QString out = text;
    return out.replace(breaks, QStringLiteral(" "));
}

// Seconds made safe to convert: zero when negative or not a number, at most
// kLongest.
double bounded(double seconds) {
    if (!(seconds > 0)) return 0;
    return std::min(seconds, kLongest);
}

} // namespace

std::vector<CaptionLine> group(const std::vector<RecognizedWord>& words) {
    std::vector<CaptionLine> lines;
    QStringList line;
    double lineStart = 0, lineEnd = 0, previousEnd = 0;
    auto close = [&] {
        if (line.isEmpty()) return;
        CaptionLine c;
        c.start = lineStart;
        c.end = lineEnd;
        c.text = line.join(u' ');
        lines.push_back(std::move(c));
        line.clear();
    };
    for (const RecognizedWord& segment : words) {
        const QString word = trimmed(segment.text);
        if (word.isEmpty()) continue;
        const double start = segment.start;
        const double end = start + (segment.duration > kShortestWord ? segment.duration : kShortestWord);
        if (!line.isEmpty() &&
            (start - previousEnd > kPauseBreak ||
             characters(line.join(u' ') + u' ' + word) > kLineLength || line.size() > kWordsPerLine - 1 ||
             end - lineStart > kLineDuration))
            close();
        if (line.isEmpty()) lineStart = start;
        line.append(word);
        lineEnd = previousEnd = end;
        if (word.endsWith(u'.') || word.endsWith(u'?') || word.endsWith(u'!')) close();
    }
    close();

    std::vector<CaptionLine> joined;
    for (CaptionLine& c : lines) {
        if (!joined.empty()) {
            CaptionLine& last = joined.back();
            if (wordCount(c.text) <= kShortLine && c.start - last.end < kJoinGap &&
                characters(last.text) + characters(c.text) <= kJoinedLength) {
                last.text += u' ' + c.text;
                last.end = c.end;
                continue;
            }
        }
        joined.push_back(std::move(c));
    }

    for (size_t i = 0; i < joined.size(); ++i) {
        const double lingered = joined[i].end + kLinger;
        joined[i].end = i + 1 < joined.size() ? std::max(joined[i].end, std::min(lingered, joined[i + 1].start)) : lingered;
    }
    return joined;
}

QString transcript(const std::vector<CaptionLine>& lines) {
    QStringList out;
    for (const CaptionLine& c : lines) {
        const auto seconds = qint64(bounded(c.start)); // truncated toward zero
        out.append(QStringLiteral("[%1:%2] ").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')) +
                   oneLine(c.text));
    }
    return out.join(u'\n');
}

namespace {
qint64 milliseconds(double seconds) { return std::llround(bounded(seconds) * 1000); } // half away from zero

QString stamp(qint64 ms) {
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3,%4")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}
} // namespace

QString srtStamp(double seconds) { return stamp(milliseconds(seconds)); }

QString srt(const std::vector<CaptionLine>& lines, double offset, double until) {
    QString out;
    int number = 0;
    for (const CaptionLine& c : lines) {
        if (!(c.end > offset && c.start < until)) continue;
        const qint64 from = milliseconds(c.start - offset);
        const qint64 to = std::max(from, milliseconds(std::min(until, c.end) - offset));
        out += QString::number(++number) + u'\n' + stamp(from) + QStringLiteral(" --> ") + stamp(to) + u'\n' +
               oneLine(c.text) +
               QStringLiteral("\n\n");
    }
    return out;
}

} // namespace Captions
