#pragma once
// The index file (index.json): version 1, compact UTF-8 JSON holding one
// object per capture, written atomically with mode 0600 (it holds the text
// of every capture). Reading salvages what it can: a file that does not
// parse is read record by record, a field of the wrong type takes its
// default, and a Keep flag that cannot be read is marked unknown, so that
// pruning spares the capture. The damaged file is copied aside before
// anything replaces it.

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
// Absent keys take their defaults; a date without a zone is refused (and
// replaced by loadTime, which stands in for records without a date).
Decoded decode(const QByteArray& bytes, const QDateTime& loadTime);

// Reads the file; a missing file gives no records. A damaged file is copied
// to a new name beside it ("index.damaged-<time>.json") and its salvaged
// records are returned, flagged as damaged so the caller rewrites the file.
// Anything else in its place (a FIFO, a folder) is never waited on and
// reads as damaged with no records; it stays where it is.
Decoded load(const QString& path, const QDateTime& loadTime);
// Replaces the file atomically, creating its folder when needed.
bool write(const QString& path, const std::vector<HistoryRecord>& records);

// Internet date-times: written in UTC with Z and no fraction; read with Z
// or a numeric offset.
QByteArray formatDate(const QDateTime& date);
std::optional<QDateTime> parseDate(std::string_view text);

} // namespace IndexFile
