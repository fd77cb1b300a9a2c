#include "Editor/SensitiveScanner.h"

#include "OCR/TextRecognizer.h"
#include "Platform/Task.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

namespace SensitiveScanner {
namespace {

// --- the fold table -----------------------------------------------------------

// Cyrillic and Greek letters that look like Latin ones. Every source is in
// the Basic Multilingual Plane and every target is ASCII, so folding keeps
// the UTF-16 length of a string.
constexpr std::array<std::pair<char16_t, char16_t>, 46> kHomoglyphs = {{
    // Cyrillic small
    {0x0430, 'a'}, {0x0435, 'e'}, {0x043E, 'o'}, {0x0440, 'p'}, {0x0441, 'c'}, {0x0443, 'y'}, {0x0445, 'x'},
    {0x0456, 'i'}, {0x0458, 'j'}, {0x0455, 's'}, {0x0501, 'd'}, {0x04BB, 'h'}, {0x051B, 'q'}, {0x051D, 'w'},
    {0x04CF, 'l'},
    // Cyrillic capital
    {0x0410, 'A'}, {0x0412, 'B'}, {0x0415, 'E'}, {0x041A, 'K'}, {0x041C, 'M'}, {0x041D, 'H'}, {0x041E, 'O'},
    {0x0420, 'P'}, {0x0421, 'C'}, {0x0422, 'T'}, {0x0425, 'X'}, {0x0423, 'Y'}, {0x0406, 'I'}, {0x0408, 'J'},
    {0x0405, 'S'},
    // Greek capital
    {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x0399, 'I'}, {0x039A, 'K'},
    {0x039C, 'M'}, {0x039D, 'N'}, {0x039F, 'O'}, {0x03A1, 'P'}, {0x03A4, 'T'}, {0x03A5, 'Y'}, {0x03A7, 'X'},
    // Greek small
    {0x03BF, 'o'}, {0x03B1, 'a'},
}};

const QHash<char16_t, char16_t>& homoglyphs() {
    static const QHash<char16_t, char16_t> table = [] {
        QHash<char16_t, char16_t> t;
        for (const auto& [from, to] : kHomoglyphs) t.insert(from, to);
        return t;
    }();
    return table;
}

// --- the patterns -----------------------------------------------------------------

struct Pattern {
    QString kind;
    std::unique_ptr<icu::RegexPattern> regex;
    std::function<bool(const QString&)> validate;
};

bool always(const QString&) { return true; }

// How long one pattern may work on one line, in the regex engine's steps
// (ten thousand operations each, a fraction of a millisecond): a floor, and
// more per character, so honest lines of any length are read while the
// patterns that backtrack quadratically (the token patterns on long runs of
// word characters and hyphens) are cut off in time proportional to the line.
int32_t timeLimitSteps(qsizetype length) { return int32_t(std::min<qsizetype>(50 + length / 50, 1 << 30)); }

std::vector<Pattern> buildPatterns() {
    struct Source {
        const char* kind;
        const char16_t* expression;
        bool caseInsensitive;
        bool (*validate)(const QString&);
    };
    // A word boundary in these expressions is the engine's plain one: between
    // a word character and a non-word character (or an end).
    static const Source sources[] = {
        // One or more of letters, digits and . _ % + -, an at sign, the domain.
        // A leftmost match starts where such a run starts or where the search
        // resumes (\G), never inside a run, so those starts alone are tried:
        // the same matches, without trying every start of a long run.
        {"email", uR"((?:\G|(?<![A-Za-z0-9._%+\-]))[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})", false, always},
        // A JSON object whose first key starts with a letter, {"a..., encodes as eyJ.
        {"JWT", uR"(\beyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,})", false, always},
        {"AWS key", uR"(\bAKIA[A-Z0-9]{16}\b)", false, always},
        {"key", uR"(\b(?:sk|pk|rk|ghp|gho|xoxb|xoxp|xoxa|xoxr)[_\-][A-Za-z0-9_\-]{12,}\b)", false, always},
        {"key", uR"(\b(?:api[_\- ]?key|secret|token|password|passwd|bearer)\b[: =]+\S{6,})", true, always},
        {"IBAN", uR"(\b[A-Z]{2}[0-9]{2}(?:[ ]?[A-Z0-9]{4}){3,7}\b)", false, always},
        {"card number", uR"(\b(?:\d[ \-]?){13,19}\b)", false, luhnValid},
        {"IP address", uR"(\b(?:(?:25[0-5]|2[0-4]\d|1?\d?\d)\.){3}(?:25[0-5]|2[0-4]\d|1?\d?\d)\b)", false, always},
        {"phone", uR"((?:\+|00)?\d[\d \-().]{7,17}\d)", false, phoneDigitsValid},
    };
    std::vector<Pattern> list;
    for (const Source& s : sources) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        std::unique_ptr<icu::RegexPattern> regex(icu::RegexPattern::compile(
            icu::UnicodeString(s.expression), s.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, where, status));
        // A pattern that does not compile is left out; the others still work.
        if (U_FAILURE(status) || !regex) continue;
        list.push_back({QString::fromLatin1(s.kind), std::move(regex), s.validate});
    }
    return list;
}

const std::vector<Pattern>& patterns() {
    static const std::vector<Pattern> list = buildPatterns();
    return list;
}

// One matcher per pattern and thread, reset for every line.
icu::RegexMatcher* matcherFor(size_t index) {
    thread_local std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
    if (matchers.empty()) {
        for (const Pattern& p : patterns()) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> m(p.regex->matcher(status));
            matchers.push_back(U_SUCCESS(status) ? std::move(m) : nullptr);
        }
    }
    return index < matchers.size() ? matchers[index].get() : nullptr;
}

// --- matching one line ----------------------------------------------------------

// Space separators and tab; line breaks are not trimmed.
bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString trimmedBlanks(const QString& s) {
    qsizetype from = 0, to = s.size();
    while (from < to && isBlank(s[from])) ++from;
    while (to > from && isBlank(s[to - 1])) --to;
    return s.mid(from, to - from);
}

qsizetype graphemeCount(const QString& s) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

bool overlapsAny(const std::vector<std::pair<qsizetype, qsizetype>>& ranges, qsizetype start, qsizetype end) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const auto& r) { return std::max(r.first, start) < std::min(r.second, end); });
}

// A line with the blanks recognition puts into small addresses dropped
// ("bob. builder@example. org"): single blanks after a full stop or beside
// an at sign, in a run of pieces joined by such blanks alone that holds one
// at sign (the way card numbers are matched across their blanks). `origin`
// maps each unit of `text` to its unit in the line; empty when nothing was
// dropped (then `text` is empty too and the line stands).
struct Joined {
    QString text;
    std::vector<qsizetype> origin;
};

Joined joinedAddressBlanks(const QString& line) {
    Joined out;
    if (!line.contains(u'@')) return out;
    const qsizetype n = line.size();
    std::vector<bool> dropped(size_t(n), false);
    std::vector<qsizetype> blanks; // joinable blanks of the run so far
    bool holdsAt = false;
    bool any = false;
    const auto endRun = [&] {
        if (holdsAt)
            for (const qsizetype b : blanks) dropped[size_t(b)] = any = true;
        blanks.clear();
        holdsAt = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line[i];
        if (!isBlank(c)) {
            holdsAt = holdsAt || c == u'@';
            continue;
        }
        const bool single = i > 0 && i + 1 < n && !isBlank(line[i - 1]) && !isBlank(line[i + 1]);
        bool joins = single && (line[i - 1] == u'.' || line[i - 1] == u'@' || line[i + 1] == u'@');
        // Two at signs are two addresses: a run never reaches a second one.
        if (joins && holdsAt)
            for (qsizetype k = i + 1; k < n && !isBlank(line[k]) && joins; ++k) joins = line[k] != u'@';
        if (joins) blanks.push_back(i);
        else endRun();
    }
    endRun();
    if (!any) return out;
    out.text.reserve(n);
    out.origin.reserve(size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        if (!dropped[size_t(i)]) {
            out.text += line[i];
            out.origin.push_back(i);
        }
    return out;
}

LineMatches match(const QString& line, const std::function<bool(const TextMatch&)>& accept, bool stopOnTimeout) {
    LineMatches out;
    if (line.isEmpty()) return out;
    const QString folded = latinized(line);
    const Joined joined = joinedAddressBlanks(folded);
    const QString& text = joined.origin.empty() ? folded : joined.text;
    // A unit of the matched text to its unit in the line.
    const auto inLine = [&](qsizetype at) { return joined.origin.empty() ? at : joined.origin[size_t(at)]; };
    const icu::UnicodeString input(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    std::vector<std::pair<qsizetype, qsizetype>> accepted; // [start, end) in text
    const auto& list = patterns();
    for (size_t i = 0; i < list.size(); ++i) {
        icu::RegexMatcher* m = matcherFor(i);
        if (!m) continue;
        m->reset(input);
        UErrorCode status = U_ZERO_ERROR;
        m->setTimeLimit(timeLimitSteps(text.size()), status);
        while (m->find(status) && U_SUCCESS(status)) {
            const qsizetype start = m->start(status), end = m->end(status);
            if (U_FAILURE(status)) break;
            if (overlapsAny(accepted, start, end)) continue;
            const QString sample = trimmedBlanks(text.mid(start, end - start));
            if (sample.size() < 4 || graphemeCount(sample) < 4) continue;
            if (!list[i].validate(sample)) continue;
            const qsizetype from = inLine(start);
            TextMatch found{from, inLine(end - 1) + 1 - from, int(i), list[i].kind, sample};
            if (accept && !accept(found)) continue;
            accepted.emplace_back(start, end);
            out.matches.push_back(std::move(found));
        }
        // Out of time, or out of backtracking room: this pattern's verdict on
        // the line is unknown.
        if (U_FAILURE(status)) {
            if (out.timedOut < 0) out.timedOut = int(i);
            if (stopOnTimeout) break;
        }
        // The matcher must not keep pointing at this line's text.
        static const icu::UnicodeString nothing;
        m->reset(nothing);
    }
    return out;
}

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

// Merges hits in one pass: slivers go, and a hit meeting an earlier one grows
// that one (which keeps its id, kind and sample).
QList<SensitiveHit> merged(const QList<SensitiveHit>& hits) {
    QList<SensitiveHit> result;
    for (const SensitiveHit& hit : hits) {
        if (hit.rect.width() <= 2 || hit.rect.height() <= 2) continue;
        auto earlier = std::find_if(result.begin(), result.end(),
                                    [&](const SensitiveHit& r) { return r.rect.intersects(hit.rect); });
        if (earlier != result.end()) earlier->rect = earlier->rect.united(hit.rect);
        else result.append(hit);
    }
    return result;
}

// Recognition often reads the underscore of a vendor key as a blank
// ("sk live 4eC3...") or adds a blank after it ("rk_live_ 51Hx..."). After a
// vendor prefix, up to three pieces joined by one or two blanks, underscores
// or hyphens are joined with underscores (blank for blank, so every character
// keeps its box) when the piece they reach is 12 or more characters with a
// digit or a capital: random, as keys are, where ordinary words are not.
QString joinedKeyPieces(const QString& text) {
    static const QRegularExpression prefix(QStringLiteral("\\b(?:sk|pk|rk|ghp|gho|xoxb|xoxp|xoxa|xoxr)(?=[ _\\-])"));
    const auto isSeparator = [](QChar c) { return c == u' ' || c == u'_' || c == u'-'; };
    const auto isPiece = [](QChar c) { return c.isDigit() || (c.unicode() < 128 && c.isLetter()) || c == u'-'; };
    QString out = text;
    for (auto it = prefix.globalMatch(text); it.hasNext();) {
        qsizetype at = it.next().capturedEnd();
        std::vector<std::pair<qsizetype, qsizetype>> separators;
        for (int piece = 0; piece < 3; ++piece) {
            qsizetype from = at;
            while (from < text.size() && from - at < 2 && isSeparator(text[from])) ++from;
            qsizetype end = from;
            while (end < text.size() && isPiece(text[end])) ++end;
            if (from == at || end == from) break;
            separators.emplace_back(at, from);
            at = end;
            const QStringView last = QStringView(text).mid(from, end - from);
            const bool random = std::any_of(last.begin(), last.end(), [](QChar c) { return c.isDigit() || c.isUpper(); });
            if (end - from < 12) continue;
            if (random)
                for (const auto& [a, b] : separators)
                    for (qsizetype i = a; i < b; ++i)
                        if (out[i] == u' ') out[i] = u'_';
            break;
        }
    }
    return out;
}

Scan& installed() {
    static Scan scanner;
    return scanner;
}

} // namespace

// --- pieces -------------------------------------------------------------------

QString latinized(const QString& text) {
    const auto& table = homoglyphs();
    QString out = text;
    char16_t* units = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = units[i];
        if (c < 0x0391 || c > 0x051D) continue; // outside the table's span
        const auto it = table.constFind(c);
        if (it != table.cend()) units[i] = *it;
    }
    return out;
}

int homoglyphCount() { return int(homoglyphs().size()); }

int patternCount() { return int(patterns().size()); }

bool luhnValid(const QString& text) {
    std::vector<int> digits;
    for (const char32_t c : text.toUcs4()) {
        const int v = QChar::digitValue(c);
        if (v >= 0) digits.push_back(v);
    }
    if (digits.size() < 13 || digits.size() > 19) return false;
    int sum = 0;
    bool twice = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, twice = !twice) {
        int d = *it;
        if (twice) d = d >= 5 ? d * 2 - 9 : d * 2;
        sum += d;
    }
    return sum % 10 == 0;
}

bool phoneDigitsValid(const QString& text) {
    int digits = 0;
    for (const char32_t c : text.toUcs4()) digits += QChar::digitValue(c) >= 0 ? 1 : 0;
    return digits >= 9 && digits <= 15;
}

QStringList kinds() {
    QStringList out;
    for (const Pattern& p : patterns())
        if (!out.contains(p.kind)) out << p.kind;
    return out;
}

// --- text -------------------------------------------------------------------------

LineMatches matchLine(const QString& line, const std::function<bool(const TextMatch&)>& accept) {
    return match(line, accept, false);
}

Redaction redactText(const QString& text) {
    if (text.isEmpty()) return {text, {}};
    struct Replacement {
        qsizetype start, length;
        int pattern;
        QString kind;
    };
    std::vector<Replacement> found;
    const auto& list = patterns();
    const qsizetype n = text.size();
    for (qsizetype from = 0; from < n;) {
        qsizetype to = from;
        while (to < n && !isLineBreak(text[to])) ++to;
        if (to > from) {
            const LineMatches line = match(text.mid(from, to - from), {}, true);
            if (line.timedOut >= 0) {
                found.push_back({from, to - from, line.timedOut, list[size_t(line.timedOut)].kind});
            } else {
                for (const TextMatch& m : line.matches) found.push_back({from + m.start, m.length, m.pattern, m.kind});
            }
        }
        from = to + 1;
    }
    if (found.empty()) return {text, {}};

    // The kinds pattern by pattern, by position within one pattern.
    std::stable_sort(found.begin(), found.end(), [](const Replacement& a, const Replacement& b) {
        return a.pattern != b.pattern ? a.pattern < b.pattern : a.start < b.start;
    });
    Redaction out;
    for (const Replacement& r : found) out.hidden << r.kind;

    std::sort(found.begin(), found.end(), [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
    qsizetype at = 0;
    for (const Replacement& r : found) {
        out.text += QStringView(text).mid(at, r.start - at);
        out.text += QLatin1Char('[') + r.kind + QStringLiteral(" hidden]");
        at = r.start + r.length;
    }
    out.text += QStringView(text).mid(at);
    return out;
}

// --- the image scan ---------------------------------------------------------------

QList<SensitiveHit> hitsInLines(const std::vector<RecognizedTextLine>& lines, QSize pixelSize) {
    const QRectF bounds(0, 0, pixelSize.width(), pixelSize.height());
    // Hits merge within their line only: the grown boxes of stacked lines
    // meet, and a merge across them would box the next line's text under
    // this line's kind (a key swallowing the address below it).
    QList<SensitiveHit> all;
    for (const RecognizedTextLine& line : lines) {
        if (line.text.isEmpty()) continue;
        QList<SensitiveHit> hits;
        matchLine(joinedKeyPieces(line.text), [&](const TextMatch& m) {
            const std::optional<QRectF> box = line.boundingBoxOf(m.start, m.length);
            if (!box) return false;
            SensitiveHit hit;
            hit.rect = TextRecognizer::imageRect(*box, bounds.size()).adjusted(-3, -3, 3, 3).intersected(bounds);
            hit.kind = m.kind;
            hit.sample = m.sample;
            hits.append(hit);
            return true;
        });
        all.append(merged(hits));
    }
    return all;
}

QList<SensitiveHit> recognizeAndScanBlocking(const QImage& image, std::function<bool()> cancelled) {
    if (image.isNull()) return {};
    std::vector<RecognizedTextLine> lines;
    try {
        TextRecognitionOptions options{TextRecognitionLevel::accurate, false};
        options.findTextOnPanels = true;
        options.cancelled = std::move(cancelled);
        lines = TextEngine::recognize(image, options);
    } catch (...) {
        return {};
    }
    return hitsInLines(lines, image.size());
}

QCoro::Task<QList<SensitiveHit>> recognizeAndScan(QImage image, CancellationToken cancellation) {
    try {
        // Bound to a name: g++ 12 destroys temporaries of a co_await expression twice.
        auto scanning = runBlocking([image, cancellation] {
            return recognizeAndScanBlocking(image, [cancellation] { return cancellation.isCancelled(); });
        });
        QList<SensitiveHit> hits = co_await std::move(scanning);
        co_return hits;
    } catch (...) {
        co_return QList<SensitiveHit>{};
    }
}

QCoro::Task<QList<SensitiveHit>> scan(QImage image, CancellationToken cancellation) {
    const Scan scanner = installed() ? installed() : Scan(&recognizeAndScan);
    try {
        auto scanning = scanner(std::move(image), std::move(cancellation));
        QList<SensitiveHit> hits = co_await std::move(scanning);
        co_return hits;
    } catch (...) {
        co_return QList<SensitiveHit>{};
    }
}

void setScanner(Scan scanner) { installed() = std::move(scanner); }

} // namespace SensitiveScanner

QString uniqueCounts(const QStringList& strings) {
    QStringList order;
    QHash<QString, int> counts;
    for (const QString& s : strings)
        if (counts[s]++ == 0) order << s;
    QStringList parts;
    for (const QString& s : order) {
        const int n = counts.value(s);
        parts << (n == 1 ? s : QString::number(n) + QLatin1Char(' ') + s + QLatin1Char('s'));
    }
    return parts.join(QStringLiteral(", "));
}
