#include "Recording/TimelineStore.h"

#include "Platform/Paths.h"

#include <QFile>
#include <QFileInfo>

namespace TimelineStore {

QString directory() { return Paths::timelinesFolder(); }

QStringList companionPaths(const QString& movie) {
    const QString name = QFileInfo(movie).fileName();
    if (name.isEmpty()) return {};
    const QString base = directory() + u'/' + name;
    return {base + QStringLiteral(".clean.mov"), base + QStringLiteral(".camera.mov")};
}

void removeCompanions(const QString& movie) {
    for (const QString& path : companionPaths(movie)) QFile::remove(path);
}

} // namespace TimelineStore
