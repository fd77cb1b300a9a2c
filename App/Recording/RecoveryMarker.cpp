#include "Recording/RecoveryMarker.h"

#include "Platform/FileLock.h"
#include "Platform/Paths.h"
#include "Platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unistd.h>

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
const QLatin1StringView kMarkerName("recovery.json");
const QLatin1StringView kAsidePrefix("recovery-");
} // namespace

QString inProgressDir() { return Paths::inProgressFolder(); }

std::optional<QString> usableFolder(QString* why) {
    const QString dir = inProgressDir();
    const QFileInfo info(dir);
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // QFileInfo answers for a link's target.
    const bool ours = info.isDir() && info.ownerId() == ::getuid();
    if (ours && !info.isSymLink()) return dir;
    if (ours && !(info.permissions() & others)) return dir;
    if (why)
        *why = info.isSymLink()
                   ? QStringLiteral("The folder for recordings (%1) links to a folder that is not private to you").arg(dir)
                   : QStringLiteral("The folder for recordings (%1) is not a folder of yours").arg(dir);
    return std::nullopt;
}

QString markerPath() { return inProgressDir() + u'/' + kMarkerName; }
QString newMovieName() { return QStringLiteral("framelux-") + uuid() + QStringLiteral(".mov"); }
QString newFrameFolderName() { return QStringLiteral("framelux-gif-") + uuid(); }
QString newGIFName() { return QStringLiteral("framelux-") + uuid() + QStringLiteral(".gif"); }
QString newPartialCopyName() { return QStringLiteral("framelux-recovering-") + uuid() + QStringLiteral(".mov"); }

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
    if (!SafeFiles::writePrivately(markerPath(), marker.encode())) qWarning("Framelux: could not write the recovery marker");
}

void setMarkerAside() {
    if (!QFileInfo::exists(markerPath())) return;
    const QString aside = inProgressDir() + u'/' + kAsidePrefix + uuid() + QStringLiteral(".json");
    if (!QFile::rename(markerPath(), aside)) qWarning("Framelux: could not set the recovery marker aside");
}

void removeMarkerOf(const QString& path) {
    const QString canonical = QFileInfo(path).absoluteFilePath();
    for (const QString& file : markerFiles()) {
        const std::optional<QByteArray> bytes = readMarkerFile(file);
        const std::optional<RecoveryMarker> marker = bytes ? RecoveryMarker::decode(*bytes) : std::nullopt;
        if (marker && QFileInfo(marker->path).absoluteFilePath() == canonical) QFile::remove(file);
    }
}

void removeMarker() { QFile::remove(markerPath()); }

std::optional<QByteArray> readMarkerFile(const QString& file) {
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink()) return std::nullopt;
    SafeFiles::Refusal refusal;
    std::optional<QByteArray> bytes = SafeFiles::readRegularFile(file, kMaxMarkerBytes, &refusal);
    if (!bytes) qWarning("Framelux: recovery marker refused: %s", qPrintable(refusal.reason));
    return bytes;
}

std::optional<QByteArray> readMarker() { return readMarkerFile(markerPath()); }

QStringList markerFiles() {
    const QString dir = inProgressDir();
    QStringList files;
    const QFileInfo live(markerPath());
    if (live.exists() || live.isSymLink()) files << markerPath();
    const QStringList aside = QDir(dir).entryList({kAsidePrefix + QStringLiteral("*.json")}, QDir::Files | QDir::Hidden,
                                                  QDir::Name);
    for (const QString& name : aside) files << dir + u'/' + name;
    return files;
}

std::shared_ptr<FileLock> claim() {
    static std::mutex mutex;
    static std::weak_ptr<FileLock> held;
    std::lock_guard lock(mutex);
    if (std::shared_ptr<FileLock> existing = held.lock()) return existing;
    std::shared_ptr<FileLock> taken = FileLock::tryTake(Paths::dataFolder() + QStringLiteral("/.recorder.lock"));
    held = taken;
    return taken;
}

QStringList recordings() {
    const QString dir = QDir(inProgressDir()).canonicalPath();
    if (dir.isEmpty()) return {};
    QStringList found;
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Time | QDir::Reversed);
    for (const QFileInfo& e : entries)
        if (!e.isSymLink() && isRecorderName(e.fileName()) && (e.isFile() || e.isDir()))
            found << dir + u'/' + e.fileName();
    return found;
}

namespace {
const QLatin1StringView kPartialCopy("a copy a recovery left unfinished");

// What an entry of the InProgress folder is, by the name the recorder gave
// it: the movie, the head copy earlier versions made, the frame folder, the
// encoded GIF, the camera movie, the clean movie's second name and a
// recovery's copy; empty for a name the recorder does not give.
QString leftoverKind(const QString& name) {
    static const QRegularExpression pattern([] {
        const QString id = QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
        return QStringLiteral("^framelux-(gif-%1|%1\\.(mov|gif|mov\\.head)|(camera|clean|recovering)-%1\\.mov)$").arg(id);
    }());
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch()) return {};
    if (m.captured(3) == QLatin1String("camera")) return QStringLiteral("the camera movie of an interrupted recording");
    if (m.captured(3) == QLatin1String("clean")) return QStringLiteral("a second name of a delivered movie");
    if (m.captured(3) == QLatin1String("recovering")) return kPartialCopy;
    if (m.captured(2) == QLatin1String("gif")) return QStringLiteral("a GIF whose encoding was cut short");
    if (m.captured(2) == QLatin1String("mov.head")) return QStringLiteral("a copy an earlier version made");
    return QStringLiteral("a recording that could not be recovered");
}

// Deletes the recorder's entries of the InProgress folder that `wanted`
// picks by their kind, except those named in `spare`; logs each removal.
void removeEntries(const QStringList& spare, const std::function<bool(const QString&)>& wanted) {
    QDir dir(inProgressDir());
    // Every entry is directly inside the folder: its name says which it is.
    QStringList spareNames;
    for (const QString& path : spare) spareNames << QFileInfo(path).fileName();
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        const QString kind = leftoverKind(e.fileName());
        if (kind.isEmpty() || !wanted(kind)) continue;
        if (spareNames.contains(e.fileName())) continue;
        const bool removed = e.isDir() && !e.isSymLink() ? QDir(e.absoluteFilePath()).removeRecursively()
                                                         : QFile::remove(e.absoluteFilePath());
        qInfo("Framelux: %s %s from the InProgress folder: %s", removed ? "removed" : "could not remove",
              qPrintable(e.fileName()), qPrintable(e.isSymLink() ? QStringLiteral("a link") : kind));
    }
}
} // namespace

void cleanLeftovers(const QStringList& spare) {
    removeEntries(spare, [](const QString&) { return true; });
}

void cleanPartialCopies(const QStringList& spare) {
    removeEntries(spare, [](const QString& kind) { return kind == kPartialCopy; });
}

} // namespace RecoveryFiles

namespace RecoveryFiles {

void cleanRuntimeLeftovers() {
    // Earlier versions encoded GIFs and salvaged movies there.
    static const QRegularExpression pattern(QStringLiteral(
        "^framelux-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(gif|mov)$"));
    const QString dir = Paths::privateTempFolder();
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& e : entries)
        if (pattern.match(e.fileName()).hasMatch()) QFile::remove(e.absoluteFilePath());
}

} // namespace RecoveryFiles
