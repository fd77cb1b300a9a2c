#include "History/HistorySearch.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace HistorySearch {
namespace {

QString folded(const QString& s) { return s.normalized(QString::NormalizationForm_C).toLower(); }

// folded(s) as UTF-8, appended to out. Plain ASCII, the bulk of recognised
// text, takes a direct path.
void appendFolded(QByteArray& out, const QString& s) {
    const char16_t* p = reinterpret_cast<const char16_t*>(s.utf16());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] >= 0x80) {
            out.append(folded(s).toUtf8());
            return;
        }
    const qsizetype at = out.size();
    out.resize(at + n);
    char* dst = out.data() + at;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = char(p[i]);
        dst[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
}

// UTF-16 positions of the grapheme boundaries of s, 0 and size() included.
std::vector<qsizetype> graphemeBoundaries(const QString& s) {
    std::vector<qsizetype> out;
    out.reserve(size_t(s.size()) + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    out.push_back(0);
    while (finder.toNextBoundary() != -1) out.push_back(finder.position());
    if (out.back() != s.size()) out.push_back(s.size());
    return out;
}

// The first n grapheme clusters of s.
QString prefixGraphemes(const QString& s, int n) {
    if (s.size() <= n) return s; // never more clusters than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype pos = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) return s;
        pos = next;
    }
    return s.left(pos);
}

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

QString trimSpacesAndTabs(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isSpaceOrTab(s[b])) ++b;
    while (e > b && isSpaceOrTab(s[e - 1])) --e;
    return s.mid(b, e - b);
}

QStringList splitWords(const QString& query) {
    QStringList out;
    const QString q = folded(query);
    qsizetype start = -1;
    for (qsizetype i = 0; i <= q.size(); ++i) {
        const bool space = i == q.size() || q[i].isSpace();
        if (space) {
            if (start >= 0) out.append(q.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return out;
}

} // namespace

QList<QByteArray> words(const QString& query) {
    QList<QByteArray> out;
    for (const QString& w : splitWords(query)) out.append(w.toUtf8());
    return out;
}

QByteArray haystack(const HistoryRecord& r) {
    QByteArray out;
    out.reserve(r.name.size() + r.text.size() + 64);
    appendFolded(out, r.name);
    out.append('\n');
    appendFolded(out, r.text);
    out.append('\n');
    if (r.app) appendFolded(out, *r.app);
    out.append('\n');
    if (r.window) appendFolded(out, *r.window);
    return out;
}

namespace {

constexpr size_t kNone = size_t(-1);

// Where the word first occurs in the text, kNone if nowhere. Sixteen
// positions at a time are checked for the word's first and last byte, and
// only positions where both agree are compared in full: several times the
// library's memmem on short words in text, which pays for a table on every
// call.
size_t find(const char* text, size_t size, const char* word, size_t length) {
    if (length == 0) return 0;
    if (length > size) return kNone;
    if (length == 1) {
        const void* at = ::memchr(text, word[0], size);
        return at ? size_t(static_cast<const char*>(at) - text) : kNone;
    }
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(word[0]);
    const __m128i last = _mm_set1_epi8(word[length - 1]);
    const size_t end = size - length + 1; // positions a match can start at
    size_t i = 0;
    for (; i + 16 <= end; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + length - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const unsigned bit = unsigned(__builtin_ctz(mask));
            if (std::memcmp(text + i + bit + 1, word + 1, length - 2) == 0) return i + bit;
            mask &= mask - 1;
        }
    }
    for (; i < end; ++i)
        if (text[i] == word[0] && std::memcmp(text + i + 1, word + 1, length - 1) == 0) return i;
    return kNone;
#else
    const void* at = ::memmem(text, size, word, length);
    return at ? size_t(static_cast<const char*>(at) - text) : kNone;
#endif
}

bool contains(const char* text, size_t size, const char* word, size_t length) {
    return find(text, size, word, length) != kNone;
}

} // namespace

bool matches(const QByteArray& haystack, const QList<QByteArray>& words) {
    for (const QByteArray& w : words)
        if (!contains(haystack.constData(), size_t(haystack.size()), w.constData(), size_t(w.size()))) return false;
    return true;
}

void Corpus::set(const HistoryRecord& record) {
    const auto it = m_positions.find(record.name);
    if (it != m_positions.end()) {
        m_haystacks[it->second] = HistorySearch::haystack(record);
        return;
    }
    m_positions.emplace(record.name, m_names.size());
    m_names.push_back(record.name);
    m_haystacks.push_back(HistorySearch::haystack(record));
}

void Corpus::remove(const QString& name) {
    const auto it = m_positions.find(name);
    if (it == m_positions.end()) return;
    const size_t at = it->second;
    m_positions.erase(it);
    if (at + 1 != m_names.size()) {
        m_names[at] = std::move(m_names.back());
        m_haystacks[at] = std::move(m_haystacks.back());
        m_positions[m_names[at]] = at;
    }
    m_names.pop_back();
    m_haystacks.pop_back();
}

void Corpus::clear() {
    m_names.clear();
    m_haystacks.clear();
    m_positions.clear();
}

const QByteArray* Corpus::haystack(const QString& name) const {
    const auto it = m_positions.find(name);
    return it == m_positions.end() ? nullptr : &m_haystacks[it->second];
}

QStringList Corpus::search(const QList<QByteArray>& words) const {
    QStringList out;
    for (size_t i = 0; i < m_names.size(); ++i)
        if (matches(m_haystacks[i], words)) out.append(m_names[i]);
    return out;
}

void Narrowing::reset(const std::vector<QByteArray>& haystacks) {
    qsizetype total = 0;
    for (const QByteArray& h : haystacks) total += h.size();
    m_text.clear();
    m_text.reserve(total);
    m_starts.clear();
    m_starts.reserve(haystacks.size() + 1);
    for (const QByteArray& h : haystacks) {
        m_starts.push_back(m_text.size());
        m_text.append(h);
    }
    m_starts.push_back(m_text.size());
    m_words.reset();
    m_hits.clear();
    m_lastAt.clear();
}

const std::vector<int>& Narrowing::match(const QList<QByteArray>& words) {
    bool narrows = m_words.has_value();
    if (narrows)
        for (const QByteArray& old : *m_words) {
            const bool within = std::any_of(words.begin(), words.end(), [&](const QByteArray& w) { return w.contains(old); });
            if (!within) {
                narrows = false;
                break;
            }
        }
    const char* text = m_text.constData();
    const auto holds = [&](size_t from, size_t end, const QByteArray& w) {
        return contains(text + from, end - from, w.constData(), size_t(w.size()));
    };
    // The last word is looked for apart, and where it is found kept: typed
    // further, its first occurrence can only be at or after that one.
    const QByteArray last = words.isEmpty() ? QByteArray() : words.last();
    const QList<QByteArray> others = words.mid(0, std::max<qsizetype>(0, words.size() - 1));
    const auto lastAt = [&](size_t from, size_t end, size_t after) -> size_t {
        const size_t at = find(text + from + after, end - from - after, last.constData(), size_t(last.size()));
        return at == kNone ? kNone : after + at;
    };
    // The hits are kept in place: a key typed allocates nothing here.
    size_t kept = 0;
    if (narrows) {
        QList<QByteArray> changed;
        for (const QByteArray& w : others)
            if (!m_words->contains(w)) changed.append(w);
        const bool typedOn = !m_words->isEmpty() && last.startsWith(m_words->last());
        for (size_t k = 0; k < m_hits.size(); ++k) {
            const int i = m_hits[k];
            const size_t from = size_t(m_starts[size_t(i)]), end = size_t(m_starts[size_t(i) + 1]);
            if (!std::all_of(changed.begin(), changed.end(), [&](const QByteArray& w) { return holds(from, end, w); }))
                continue;
            const size_t at = lastAt(from, end, typedOn ? size_t(m_lastAt[k]) : 0);
            if (at == kNone) continue;
            m_hits[kept] = i;
            m_lastAt[kept] = qsizetype(at);
            ++kept;
        }
    } else {
        m_hits.resize(m_starts.size() - 1);
        m_lastAt.resize(m_hits.size());
        for (size_t i = 0; i + 1 < m_starts.size(); ++i) {
            const size_t from = size_t(m_starts[i]), end = size_t(m_starts[i + 1]);
            if (!std::all_of(others.begin(), others.end(), [&](const QByteArray& w) { return holds(from, end, w); }))
                continue;
            const size_t at = lastAt(from, end, 0);
            if (at == kNone) continue;
            m_hits[kept] = int(i);
            m_lastAt[kept] = qsizetype(at);
            ++kept;
        }
    }
    m_hits.resize(kept);
    m_lastAt.resize(kept);
    m_words = words;
    return m_hits;
}

std::optional<QString> snippet(const QString& text, const QString& query) {
    // Composed form, so a composed query finds decomposed text.
    return snippetKeepingWhole(text.normalized(QString::NormalizationForm_C), query, {});
}

std::optional<QString> snippetKeepingWhole(const QString& composed, const QString& query, const std::vector<Span>& whole) {
    if (composed.isEmpty()) return std::nullopt;
    // Line breaks become spaces.
    QString flat = composed;
    flat.replace(u'\n', u' ');
    const QStringList ws = splitWords(query);
    // Searched in the original case: lower-casing may change lengths and
    // would shift the excerpt.
    const qsizetype at = ws.isEmpty() ? -1 : flat.indexOf(ws.first(), 0, Qt::CaseInsensitive);
    if (at < 0) {
        // The first 60 characters, as they are.
        qsizetype to = prefixGraphemes(flat, 60).size();
        for (const Span& span : whole)
            if (span.start < to && to < span.end) to = span.start;
        return flat.left(to);
    }
    const qsizetype atEnd = at + ws.first().size();
    const std::vector<qsizetype> bounds = graphemeBoundaries(flat);
    const qsizetype last = qsizetype(bounds.size()) - 1; // number of clusters
    // Cluster holding the first matched unit, and the first boundary at or
    // after the match's end.
    const qsizetype s = std::upper_bound(bounds.begin(), bounds.end(), at) - bounds.begin() - 1;
    const qsizetype e = std::lower_bound(bounds.begin(), bounds.end(), atEnd) - bounds.begin();
    // The excerpt, in UTF-16 units.
    qsizetype from = bounds[size_t(std::max<qsizetype>(0, s - 24))];
    qsizetype to = bounds[size_t(std::min<qsizetype>(last, e + 36))];
    for (const Span& span : whole)
        if (span.start < atEnd && at < span.end) {
            from = std::min(from, span.start);
            to = std::max(to, span.end);
        }
    for (const Span& span : whole) {
        if (span.start < from && from < span.end) from = span.end;
        if (span.start < to && to < span.end) to = span.start;
    }
    QString out = trimSpacesAndTabs(flat.mid(from, to - from));
    if (from > 0) out.prepend(QChar(0x2026));
    if (to < flat.size()) out.append(QChar(0x2026));
    return out;
}

} // namespace HistorySearch
