#pragma once
// The index file (index.json): version 1, compact UTF-8 JSON holding one
// object per capture. Reading is lenient per record: a record that cannot
// be read is skipped and the others are kept, and the damaged file is
// copied aside before anything replaces it, so no keep flag is lost to one
// bad record or a torn write.

#include "History/HistoryRecord.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace IndexFile {

struct Decoded {
    std::vector<HistoryRecord> records; // in file order, duplicates included
    bool damaged = false;               // something could not be read
};

QByteArray encode(const std::vector<HistoryRecord>& records);
// Absent keys take their defaults; dates without a zone are refused.
// loadTime stands in for records without a date.
Decoded decode(const QByteArray& bytes, const QDateTime& loadTime);

// Reads the file; a missing file gives no records. A damaged file is copied
// to a new name beside it ("index.damaged-<time>.json") and its readable
// records are returned, flagged as damaged so the caller rewrites the file.
Decoded load(const QString& path, const QDateTime& loadTime);
// Replaces the file atomically, creating its folder when needed.
bool write(const QString& path, const std::vector<HistoryRecord>& records);

// Internet date-times: written in UTC with Z and no fraction; read with Z
// or a numeric offset.
QByteArray formatDate(const QDateTime& date);
std::optional<QDateTime> parseDate(std::string_view text);

} // namespace IndexFile
