#include "History/HistorySearch.h"

#include <QTextBoundaryFinder>
#include <vector>

namespace HistorySearch {
namespace {

QString folded(const QString& s) { return s.normalized(QString::NormalizationForm_C).toLower(); }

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

} // namespace

QStringList words(const QString& query) {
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

QString haystack(const HistoryRecord& r) {
    return folded(r.name + u'\n' + r.text + u'\n' + r.app.value_or(QString()) + u'\n' + r.window.value_or(QString()));
}

bool matches(const QString& haystack, const QStringList& words) {
    for (const QString& w : words)
        if (!haystack.contains(w)) return false;
    return true;
}

std::optional<QString> snippet(const QString& text, const QString& query) {
    if (text.isEmpty()) return std::nullopt;
    // Composed form, so a composed query finds decomposed text; line breaks
    // become spaces.
    QString flat = text.normalized(QString::NormalizationForm_C);
    flat.replace(u'\n', u' ');
    const QStringList ws = words(query);
    // Searched in the original case: lower-casing may change lengths and
    // would shift the excerpt.
    const qsizetype at = ws.isEmpty() ? -1 : flat.indexOf(ws.first(), 0, Qt::CaseInsensitive);
    if (at < 0) return prefixGraphemes(flat, 60);

    const std::vector<qsizetype> bounds = graphemeBoundaries(flat);
    const qsizetype last = qsizetype(bounds.size()) - 1; // number of clusters
    // Cluster holding the first matched unit, and the first boundary at or
    // after the match's end.
    const qsizetype s = std::upper_bound(bounds.begin(), bounds.end(), at) - bounds.begin() - 1;
    const qsizetype e = std::lower_bound(bounds.begin(), bounds.end(), at + ws.first().size()) - bounds.begin();
    const qsizetype start = std::max<qsizetype>(0, s - 24);
    const qsizetype end = std::min<qsizetype>(last, e + 36);
    QString out = trimSpacesAndTabs(flat.mid(bounds[size_t(start)], bounds[size_t(end)] - bounds[size_t(start)]));
    if (start > 0) out.prepend(QChar(0x2026));
    if (end < last) out.append(QChar(0x2026));
    return out;
}

} // namespace HistorySearch
