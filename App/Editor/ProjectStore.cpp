#include "Editor/ProjectStore.h"

#include "Editor/ProjectDocument.h"
#include "Platform/Paths.h"
#include "Platform/SafeFiles.h"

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

std::optional<QString> saveEncoded(const QByteArray& bytes, const QString& capture) {
    if (QFileInfo(capture).fileName().isEmpty()) return std::nullopt;
    if (!QDir().mkpath(directory())) return std::nullopt;
    const QString path = projectPath(capture);
    // Private, like the captures.
    if (SafeFiles::writeFile(path, bytes, {SafeFiles::Access::owner, SafeFiles::Flush::toDisk, true, true})) return std::nullopt;
    return path;
}

std::optional<QString> save(const ProjectDocument& document, const QString& capture) {
    QByteArray bytes;
    try {
        bytes = document.encode();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return saveEncoded(bytes, capture);
}

bool hasProject(const QString& capture) {
    if (QFileInfo(capture).fileName().isEmpty()) return false;
    return QFileInfo(projectPath(capture)).exists() || QFileInfo(projectPath(capture)).isSymLink();
}

void removeProject(const QString& capture) {
    if (QFileInfo(capture).fileName().isEmpty()) return;
    QFile::remove(projectPath(capture));
}

void pruneOrphans(const QSet<QString>& keepingCaptureNames) {
    const QString dir = directory();
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.startsWith(u'.')) continue;
        if (!entry.endsWith(kExtension, Qt::CaseInsensitive)) continue;
        const QString capture = entry.chopped(kExtension.size());
        if (!keepingCaptureNames.contains(capture)) QFile::remove(dir + u'/' + entry);
    }
}

bool isStoredProject(const QString& path) {
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    const QString projects = QFileInfo(directory()).canonicalFilePath();
    return !folder.isEmpty() && folder == projects;
}

} // namespace ProjectStore
