#include "Editor/ProjectStore.h"

#include "Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ProjectStore {
namespace {
constexpr QLatin1StringView kExtension(".framelux");
}

QString directory() { return Paths::projectsFolder(); }

QString projectPath(const QString& capture) {
    return directory() + u'/' + QFileInfo(capture).fileName() + kExtension;
}

bool hasProject(const QString& capture) {
    if (QFileInfo(capture).fileName().isEmpty()) return false;
    return QFileInfo(projectPath(capture)).isFile();
}

void removeProject(const QString& capture) {
    if (QFileInfo(capture).fileName().isEmpty()) return;
    QFile::remove(projectPath(capture));
}

void pruneOrphans(const QSet<QString>& keepingCaptureNames) {
    const QString dir = directory();
    const QStringList files =
        QDir(dir).entryList({QStringLiteral("*") + kExtension}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& file : files) {
        const QString capture = file.chopped(kExtension.size());
        if (!keepingCaptureNames.contains(capture)) QFile::remove(dir + u'/' + file);
    }
}

} // namespace ProjectStore
