#include "Formats/SafeCopy.h"

#include "Platform/SafeFiles.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

bool sameFile(const QString& a, const QString& b) {
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A link at the destination stays a link: its target is replaced. A file
// replaced keeps its mode; a new one gets the user's umask's.
QString throughLinks(const QString& destination) {
    const QFileInfo info(destination);
    if (!info.isSymLink()) return destination;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

SafeFiles::WriteOptions options(SafeCopy::Sync sync) {
    return {SafeFiles::Access::asReplaced, sync == SafeCopy::Sync::toDisk ? SafeFiles::Flush::toDisk : SafeFiles::Flush::no, true};
}

} // namespace

namespace SafeCopy {

bool write(const QString& destination, const QByteArray& bytes, Sync sync) {
    if (destination.isEmpty()) return false;
    return !SafeFiles::writeFile(throughLinks(destination), bytes, options(sync));
}

bool replace(const QString& source, const QString& destination, Sync sync) {
    if (destination.isEmpty() || sameFile(source, destination)) return false;
    return !SafeFiles::copyFile(source, throughLinks(destination), options(sync));
}

} // namespace SafeCopy
