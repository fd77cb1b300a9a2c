#pragma once
// Matching captures against a search query and the one-line excerpt shown
// under a match.

#include "History/HistoryRecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace HistorySearch {

// Both sides are UTF-8, whose byte substrings are exactly its character
// substrings, so matching runs at memory speed on large histories.

// The query in lower case, split at any white space, empty words dropped.
QList<QByteArray> words(const QString& query);
// What a query is matched against: name, text, app and window, one per
// line, in lower case (canonically composed, so composed and decomposed
// accents match each other).
QByteArray haystack(const HistoryRecord& record);
// Every word occurs in the haystack (words as given by words()).
bool matches(const QByteArray& haystack, const QList<QByteArray>& words);
// Up to 24 characters before and 36 after the first query word's first
// occurrence in the text, marked with "…" where cut; the first 60
// characters without a match. Counts grapheme clusters.
std::optional<QString> snippet(const QString& text, const QString& query);

// A stretch of text, in UTF-16 units: [start, end).
struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
};
// snippet() of text already in composed form, where each of the given
// stretches (apart, in order) is shown whole or not at all: one the query
// word falls in widens the excerpt to hold it, one cut by an end of the
// excerpt is left out.
std::optional<QString> snippetKeepingWhole(const QString& composed, const QString& query, const std::vector<Span>& whole);

// Hash of a QString for the search tables (Qt's seeded string hash is
// several times slower, and these tables sit on the per-keystroke path).
struct NameHash {
    size_t operator()(const QString& s) const noexcept {
        return std::hash<std::u16string_view>{}(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())));
    }
};

// The haystacks of many records side by side, so that a search over tens
// of thousands of captures is one sequential pass.
class Corpus {
public:
    void set(const HistoryRecord& record); // adds or replaces
    void remove(const QString& name);
    void clear();
    size_t size() const { return m_names.size(); }
    const QByteArray* haystack(const QString& name) const;
    // Names of the records whose haystack holds every word, in no set order.
    QStringList search(const QList<QByteArray>& words) const;

private:
    std::vector<QString> m_names;
    std::vector<QByteArray> m_haystacks;
    std::unordered_map<QString, size_t, NameHash> m_positions;
};

// Matches one list of haystacks against a query typed a key at a time. A
// query that can only find fewer (every word of the last query is part of
// one of its words) is matched against the last query's hits alone, and
// only on the words that changed; a last word typed further is looked for
// from where its shorter form was found.
class Narrowing {
public:
    // New haystacks; the next query is matched against all of them.
    void reset(const std::vector<QByteArray>& haystacks);
    // The positions of the haystacks holding every word, ascending.
    const std::vector<int>& match(const QList<QByteArray>& words);

private:
    // The haystacks end to end, so a pass over them reads memory in order.
    QByteArray m_text;
    std::vector<qsizetype> m_starts; // one per haystack, and the end
    std::optional<QList<QByteArray>> m_words; // of the last match
    std::vector<int> m_hits;
    std::vector<qsizetype> m_lastAt; // per hit: where the last word first occurs
};

} // namespace HistorySearch
