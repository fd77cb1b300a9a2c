#pragma once
// Matching captures against a search query and the one-line excerpt shown
// under a match.

#include "History/HistoryRecord.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace HistorySearch {

// The query in lower case, split at any white space, empty pieces dropped.
QStringList words(const QString& query);
// What a query is matched against: name, text, app and window, one per
// line, in lower case (canonically composed, so composed and decomposed
// accents match each other).
QString haystack(const HistoryRecord& record);
// Every word occurs in the haystack (words as given by words()).
bool matches(const QString& haystack, const QStringList& words);
// Up to 24 characters before and 36 after the first query word's first
// occurrence in the text, marked with "…" where cut; the first 60
// characters without a match. Counts grapheme clusters.
std::optional<QString> snippet(const QString& text, const QString& query);

} // namespace HistorySearch
