#include "Recording/RecoveryMarker.h"

#include "Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>
#include <nlohmann/json.hpp>

QByteArray RecoveryMarker::encode() const {
    nlohmann::ordered_json j;
    j["kind"] = kind.toStdString();
    j["path"] = path.toStdString();
    j["fps"] = fps;
    return QByteArray::fromStdString(j.dump());
}

std::optional<RecoveryMarker> RecoveryMarker::decode(const QByteArray& bytes) {
    const auto j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto kind = j.find("kind");
    const auto path = j.find("path");
    const auto fps = j.find("fps");
    if (kind == j.end() || path == j.end() || fps == j.end()) return std::nullopt;
    if (!kind->is_string() || !path->is_string() || !fps->is_number_integer()) return std::nullopt;
    RecoveryMarker m;
    m.kind = QString::fromStdString(kind->get<std::string>());
    m.path = QString::fromStdString(path->get<std::string>());
    m.fps = fps->is_number_unsigned() ? qint64(std::min<quint64>(fps->get<quint64>(), INT64_MAX)) : fps->get<qint64>();
    return m;
}

namespace RecoveryFiles {

namespace {
QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }
} // namespace

QString inProgressDir() { return Paths::inProgressFolder(); }
QString markerPath() { return inProgressDir() + QStringLiteral("/recovery.json"); }
QString newMovieName() { return QStringLiteral("framelux-") + uuid() + QStringLiteral(".mov"); }
QString newFrameFolderName() { return QStringLiteral("framelux-gif-") + uuid(); }

bool isRecorderName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral(
        "^framelux-(gif-)?[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(\\.mov)?$"));
    const auto m = pattern.match(name);
    // A frame folder has no extension; a movie has ".mov".
    return m.hasMatch() && (m.captured(1).isEmpty() == !m.captured(2).isEmpty());
}

std::optional<QString> checkedPath(const QString& path) {
    const QFileInfo info(path);
    if (!info.isAbsolute() || !isRecorderName(info.fileName())) return std::nullopt;
    const QString dir = QDir(inProgressDir()).canonicalPath();
    if (dir.isEmpty() || QDir(info.path()).canonicalPath() != dir) return std::nullopt;
    if (info.isSymLink()) return std::nullopt;
    return dir + u'/' + info.fileName();
}

void writeMarker(const RecoveryMarker& marker) {
    QDir().mkpath(inProgressDir());
    QSaveFile file(markerPath());
    const QByteArray bytes = marker.encode();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        qWarning("Framelux: could not write the recovery marker");
}

void removeMarker() { QFile::remove(markerPath()); }

std::optional<QByteArray> readMarker() {
    QFile file(markerPath());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

void cleanLeftovers(const QStringList& spare) {
    QDir dir(inProgressDir());
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        if (e.fileName() == QLatin1String("recovery.json")) continue;
        if (spare.contains(e.absoluteFilePath())) continue;
        if (e.isDir() && !e.isSymLink())
            QDir(e.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(e.absoluteFilePath());
    }
}

} // namespace RecoveryFiles
