#pragma once
// Careful file handling for the files that hold the user's data and for
// paths that come from outside (links, file hand-offs, the clipboard,
// agents): private atomic writes, copies of damaged files kept aside, and
// opening only regular files, without ever blocking on a FIFO or device.

#include <QByteArray>
#include <QString>
#include <optional>

namespace SafeFiles {

// Replaces the file atomically (written beside it, synced, renamed over it)
// with mode 0600, creating its folder when needed.
bool writePrivately(const QString& path, const QByteArray& bytes);

// Replaces the file a path names atomically, for files that other programs
// own: through symbolic links (which stay links), written beside the final
// target and renamed over it, keeping the target's mode; a new file gets
// 0600. Creates the folder when needed. The reason when it failed.
std::optional<QString> replaceInPlace(const QString& path, const QByteArray& bytes);

// A free name beside the file for a copy of its damaged contents:
// "<dir>/<base>.damaged-<yyyyMMdd-HHmmss>.<ext>", then " (2)", " (3)", ...
QString damagedCopyPath(const QString& path);
// Writes the bytes to a new file at damagedCopyPath() (mode 0600, never
// replacing an existing file). The copy's path, empty when it failed.
QString keepDamagedCopy(const QString& path, const QByteArray& bytes);

// Why a path was refused by readRegularFile() / checkRegularFile().
struct Refusal {
    QString reason; // one plain sentence
};

// Opens without blocking (O_NONBLOCK, so a FIFO or device never waits for
// a writer) and accepts only a regular file. Reads at most maxBytes.
// Blocking on slow disks: call off the GUI thread.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, Refusal* refusal = nullptr);
// The same check without reading: true for a regular file we can open.
bool checkRegularFile(const QString& path, Refusal* refusal = nullptr);

} // namespace SafeFiles
