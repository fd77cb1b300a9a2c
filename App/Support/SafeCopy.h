#pragma once
// Copies a file over another one without ever leaving the destination
// half-written or removing it before the copy is complete.

#include <QString>

namespace SafeCopy {

// Copies source to destination through a temporary file beside it that
// replaces the destination only once complete. Refuses (false) when both
// name the same file, so a capture can never be copied onto itself.
bool replace(const QString& source, const QString& destination);

} // namespace SafeCopy
