#pragma once
// Finds sensitive text (e-mail addresses, card numbers, keys, ...) in an
// image. Until the pattern scanner is installed, a scan finds nothing.

#include "Editor/SensitiveHit.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <functional>

namespace SensitiveScanner {

using Scan = std::function<QCoro::Task<QList<SensitiveHit>>(QImage image)>;

// The hits of the installed scanner, in its order; empty without one.
// Never throws.
QCoro::Task<QList<SensitiveHit>> scan(QImage image);
// Process-wide; an empty function restores "finds nothing".
void setScanner(Scan scanner);

} // namespace SensitiveScanner
