#pragma once
// Finding settings by a typed query: every term (the query cut at spaces)
// must appear in a record's title, detail, keywords or tab title; records
// whose title starts with the first term, or holds every term, rank first.

#include "Main/Settings/SettingInfo.h"

#include <QString>
#include <vector>

namespace SettingsSearch {

// The matching records of the index, best first; equal scores keep the
// index order. Lower case, canonical composition on both sides; only U+0020
// separates terms. No terms: no results.
std::vector<SettingInfo> results(const QString& query);
// A record's score for lower-cased terms: 4 when its title starts with the
// first term, plus 2 when its title holds every term; none when a term is
// missing from its searched text.
std::optional<int> score(const SettingInfo& info, const QStringList& terms);
// The query's terms.
QStringList terms(const QString& query);
// The line above the results: "5 results. Press Enter to open the first".
QString countLine(qsizetype count);

} // namespace SettingsSearch
