#pragma once
// What the home page shows, worked out apart from its widgets: the
// greeting, the newest captures and the library's four numbers, the
// relative dates of the recent cards and the rotating tips.

#include "History/HistoryRecord.h"

#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <optional>

namespace Home {

inline constexpr int kRecentLimit = 14;

// The first header line for an hour of the local day (0 to 23).
QString greeting(int hour);

struct Totals {
    qint64 captures = 0;   // entries of the history folder
    qint64 recordings = 0; // of them, movies and GIFs by extension
    qint64 withText = 0;   // index records with any recognised text
    qint64 kept = 0;       // index records with the keep flag
    bool operator==(const Totals&) const = default;
};

// The folder's part of the page: the newest entries (at most
// kRecentLimit) and the folder's two counts. `items` is newest first.
struct FolderSummary {
    QStringList recent;
    qint64 captures = 0;
    qint64 recordings = 0;
};
FolderSummary summarize(const QStringList& items);

// Adds the index's two counts to totals; records of deleted files count.
void countRecords(const QHash<QString, HistoryRecord>& records, Totals& totals);

// A card's first line when the record names no app.
QString fallbackTitle(HistoryRecord::Kind kind);

// How long ago `date` was, in short English units ("5 min. ago",
// "2 hr. ago", "in 3 days"); empty without a date.
QString relativeDate(const std::optional<QDateTime>& date, const QDateTime& now);

} // namespace Home

namespace Tips {
inline constexpr int kCount = 8;
inline constexpr qint64 kIntervalMs = 7000;
// The tips in order, their platform words already turned.
const QStringList& all();
// The first tip to show: uniform over all tips.
int first(QRandomGenerator& random);
inline int next(int index) { return (index + 1) % kCount; }
} // namespace Tips
