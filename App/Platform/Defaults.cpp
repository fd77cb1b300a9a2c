#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Platform/SafeFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QLoggingCategory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <cmath>
#include <limits>

namespace {

struct FileStamp {
    qint64 size = -1;
    QDateTime time;
    quint64 inode = 0;
};

FileStamp stampOf(const QString& path) {
    FileStamp s;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.size = st.st_size;
        s.time = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
        s.inode = st.st_ino;
    }
    return s;
}

std::optional<double> numberFromString(const QString& s) {
    bool ok = false;
    const double d = s.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return d;
}

} // namespace

bool Defaults::isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

Defaults& Defaults::shared() {
    static Defaults* store = new Defaults(Paths::defaultsFile());
    return *store;
}

Defaults::Defaults(QString filePath, QObject* parent) : QObject(parent), m_path(std::move(filePath)) {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Settings are private to the user; a file left readable by others by
    // an earlier version is tightened.
    struct stat st {};
    const QByteArray p = QFile::encodeName(m_path);
    if (::stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077))
        ::chmod(p.constData(), 0600);
    QMutexLocker lock(&m_mutex);
    reloadIfChangedLocked();
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(QFileInfo(m_path).absolutePath());
    if (QFileInfo::exists(m_path)) m_watcher->addPath(m_path);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &Defaults::onFileEvent);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &Defaults::onFileEvent);
}

Defaults::~Defaults() = default;

void Defaults::onFileEvent() {
    bool changedOutside = false;
    {
        QMutexLocker lock(&m_mutex);
        const FileStamp s = stampOf(m_path);
        changedOutside = s.size != m_seenSize || s.time != m_seenTime || s.inode != m_seenInode;
        if (changedOutside) reloadIfChangedLocked();
        if (QFileInfo::exists(m_path) && !m_watcher->files().contains(m_path)) m_watcher->addPath(m_path);
    }
    if (changedOutside) emit changed(QString());
}

void Defaults::reloadIfChangedLocked() const {
    const FileStamp s = stampOf(m_path);
    if (s.size == m_seenSize && s.time == m_seenTime && s.inode == m_seenInode) return;
    m_seenSize = s.size;
    m_seenTime = s.time;
    m_seenInode = s.inode;
    if (s.size < 0) {
        m_user.clear();
        return;
    }
    // Without waiting on a FIFO for a writer. What cannot be read (no
    // regular file, no permission) leaves the values held as they are (the
    // defaults at launch) and nothing is kept aside: there are no bytes to
    // keep, and the FIFO or folder is someone's. The next write replaces it
    // as it replaces any file.
    SafeFiles::Refusal refusal;
    const std::optional<QByteArray> read = SafeFiles::readRegularFile(m_path, SafeFiles::kAnySize, &refusal);
    if (!read) {
        qWarning("Framelux: settings file %s cannot be read (%s); the settings held so far stay in use",
                 qPrintable(m_path), qPrintable(refusal.reason));
        return;
    }
    const QByteArray& bytes = *read;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        m_user.clear();
        if (bytes.trimmed().isEmpty()) return; // nothing was lost
        // The next write would replace the user's settings: keep the text
        // aside first, and tell the user where it is.
        const QString aside = SafeFiles::keepDamagedCopy(m_path, bytes);
        qWarning("Framelux: settings file %s is unreadable (%s); using defaults, a copy is kept at %s",
                 qPrintable(m_path), qPrintable(err.errorString()), qPrintable(aside));
        if (aside.isEmpty()) return;
        m_damagedCopy = aside;
        auto* self = const_cast<Defaults*>(this);
        QMetaObject::invokeMethod(self, [self, aside] { emit self->settingsReset(aside); }, Qt::QueuedConnection);
        return;
    }
    m_user = doc.object().toVariantMap();
}

QString Defaults::takeDamagedCopy() {
    QMutexLocker lock(&m_mutex);
    return std::exchange(m_damagedCopy, QString());
}

std::optional<QString> Defaults::writeLocked() {
    const QByteArray bytes = QJsonDocument(QJsonObject::fromVariantMap(m_user)).toJson(QJsonDocument::Indented);
    if (const std::optional<QString> failed =
            SafeFiles::writeFile(m_path, bytes, {SafeFiles::Access::owner, SafeFiles::Flush::toDisk, true, true})) {
        qWarning("Framelux: cannot write settings to %s: %s", qPrintable(m_path), qPrintable(*failed));
        return failed;
    }
    const FileStamp s = stampOf(m_path);
    m_seenSize = s.size;
    m_seenTime = s.time;
    m_seenInode = s.inode;
    return std::nullopt;
}

void Defaults::registerDefaults(const QVariantMap& values) {
    QMutexLocker lock(&m_mutex);
    for (auto it = values.begin(); it != values.end(); ++it) m_registered.insert(it.key(), it.value());
}

QVariant Defaults::object(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    reloadIfChangedLocked();
    auto it = m_user.constFind(key);
    if (it != m_user.constEnd()) return *it;
    return m_registered.value(key);
}

bool Defaults::hasUserValue(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    reloadIfChangedLocked();
    return m_user.contains(key);
}

QVariantMap Defaults::userValues() const {
    QMutexLocker lock(&m_mutex);
    reloadIfChangedLocked();
    return m_user;
}

bool Defaults::boolean(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (isNumber(v)) return v.toDouble() != 0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == "true" || s == "yes") return true;
        if (auto n = numberFromString(s)) return *n != 0;
    }
    return false;
}

qint64 Defaults::integer(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
    double d = 0;
    if (isNumber(v)) d = v.toDouble();
    else if (v.typeId() == QMetaType::QString) {
        if (auto n = numberFromString(v.toString())) d = *n;
    }
    if (!std::isfinite(d)) return 0;
    if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
    if (isNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float) return v.toLongLong();
    return qint64(d);
}

double Defaults::real(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
    if (isNumber(v)) return v.toDouble();
    if (v.typeId() == QMetaType::QString) {
        if (auto n = numberFromString(v.toString())) return *n;
    }
    return 0;
}

std::optional<QString> Defaults::string(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QString) return v.toString();
    return std::nullopt;
}

QString Defaults::stringOr(const QString& key, const QString& fallback) const {
    return string(key).value_or(fallback);
}

QStringList Defaults::stringList(const QString& key) const {
    const QVariant v = object(key);
    QStringList out;
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
        for (const QVariant& e : v.toList())
            if (e.typeId() == QMetaType::QString) out << e.toString();
    }
    return out;
}

std::optional<QString> Defaults::set(const QString& key, const QVariant& value) {
    if (!value.isValid()) return remove(key);
    std::optional<QString> failed;
    {
        QMutexLocker lock(&m_mutex);
        reloadIfChangedLocked();
        m_user.insert(key, value);
        failed = writeLocked();
    }
    emit changed(key);
    if (failed) emit notStored(*failed);
    return failed;
}

std::optional<QString> Defaults::setAll(const QVariantMap& values) {
    {
        QMutexLocker lock(&m_mutex);
        reloadIfChangedLocked();
        const QVariantMap before = m_user;
        for (auto it = values.begin(); it != values.end(); ++it) m_user.insert(it.key(), it.value());
        if (std::optional<QString> failed = writeLocked()) {
            m_user = before;
            return failed;
        }
    }
    for (auto it = values.begin(); it != values.end(); ++it) emit changed(it.key());
    return std::nullopt;
}

std::optional<QString> Defaults::remove(const QString& key) {
    std::optional<QString> failed;
    {
        QMutexLocker lock(&m_mutex);
        reloadIfChangedLocked();
        if (!m_user.remove(key)) return std::nullopt;
        failed = writeLocked();
    }
    emit changed(key);
    if (failed) emit notStored(*failed);
    return failed;
}

std::optional<QString> Defaults::flush() {
    QMutexLocker lock(&m_mutex);
    return writeLocked();
}
