#pragma once
// Copies a file over another one without ever leaving the destination
// half-written or removing it before the copy is complete.

#include <QString>

#include <QByteArray>

namespace SafeCopy {

// Whether the new file is flushed to the disk before it takes the
// destination's name. Without it a power cut soon after can leave the file
// empty (never half-written); exports of many files skip it, as `cp` does,
// since each flush costs milliseconds.
enum class Sync { toDisk, no };

// Copies source to destination through a temporary file beside it that
// replaces the destination only once complete. Refuses (false) when both
// name the same file, so a capture can never be copied onto itself.
bool replace(const QString& source, const QString& destination, Sync sync = Sync::toDisk);

// Writes bytes to destination the same way.
bool write(const QString& destination, const QByteArray& bytes, Sync sync = Sync::toDisk);

} // namespace SafeCopy
