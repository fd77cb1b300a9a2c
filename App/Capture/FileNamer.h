#pragma once
// Turns the user's file-name template and a capture context into a file
// name, and asks the user for a name when askForName is on.

#include "Capture/CaptureContext.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>

namespace FileNamer {

// The file name with its extension (ext without the leading full stop).
// scale is the capture's pixels per point; 1 when the caller has none.
QString filename(const QString& ext, const QDateTime& date, const CaptureContext& context, double scale = 1.0);
// The same with a template given instead of the stored one (a template being
// typed, before it is stored).
QString filename(const QString& nameTemplate, const QString& ext, const QDateTime& date, const CaptureContext& context,
                 double scale);

// Makes an app or window name safe inside a file name: each of / : \ ? % * |
// " < > line feed and tab becomes a hyphen; spaces and tabs are trimmed.
QString sanitize(const QString& s);

// Asks for a name in a modal alert prefilled with defaultName less its
// extension. The cleaned name, or none when cancelled or left empty.
QCoro::Task<std::optional<QString>> askForName(QString defaultName);

// The longest file name, in bytes, that the file systems we write to accept.
inline constexpr int maxNameBytes = 255;

} // namespace FileNamer
