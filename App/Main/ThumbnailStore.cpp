#include "Main/ThumbnailStore.h"

#include "History/HistoryRecord.h"
#include "Platform/HeifReader.h"
#include "Platform/MediaProbe.h"
#include "Platform/Paths.h"
#include "Platform/PngRowReader.h"
#include "Platform/SafeFiles.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

constexpr char kMagic[] = "FLXTHMB1";
constexpr const char* kSuffix = ".thumb";
constexpr double kPrunedShare = 0.9; // pruning leaves the disk cache this full
constexpr double kFrameTime = 0.3;   // seconds into a movie

qint64 costOf(const QImage& image) { return image.sizeInBytes() + 256; }

// Scales down to fit a square of side maxPixels, never up.
QImage fitted(QImage image, int maxPixels) {
    if (image.isNull()) return image;
    if (image.width() > maxPixels || image.height() > maxPixels)
        image = image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage readStill(const QString& path, int maxPixels) {
    // Most captures are PNG: read row by row into the thumbnail, never whole.
    if (std::optional<QImage> png = PngRowReader::read(path, maxPixels, ThumbnailStore::kMaxDecodedBytes)) return *png;
    if (HeifReader::looksLikeHeif(path))
        return HeifReader::read(path, QSize(maxPixels, maxPixels), ThumbnailStore::kMaxDecodedBytes);
    SafeFiles::RegularFile file(path);
    if (!file.openForReading()) return {};
    QImageReader reader(&file);
    // The contents decide, not the name: a mislabelled file still reads.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Unknown or oversized: never decode (a small file can declare a huge picture).
    if (!full.isValid() || full.isEmpty()) return {};
    const qint64 decodedBytes = qint64(full.width()) * full.height() * 4;
    if (decodedBytes > ThumbnailStore::kMaxDecodedBytes) return {};
    const double s = std::min(1.0, double(maxPixels) / std::max(full.width(), full.height()));
    // JPEG decodes straight to a fraction of its size. Other readers asked
    // for a smaller size decode row by row and take longer than decoding
    // the whole picture and scaling it, unless the whole picture is larger
    // than the allocator keeps for reuse: then every decode touches fresh
    // memory, which costs more than the reader's slower rows.
    constexpr qint64 kReusedBytes = qint64(32) * 1024 * 1024;
    if (s < 1 && (reader.format() == "jpeg" || decodedBytes > kReusedBytes)) {
        // In the file's own orientation: the turn comes after scaling.
        reader.setScaledSize(QSize(std::max(1, int(std::round(full.width() * s))),
                                   std::max(1, int(std::round(full.height() * s)))));
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    return fitted(std::move(image), maxPixels);
}

} // namespace

// Keys

std::optional<ThumbnailKey> ThumbnailKey::of(const QString& path, int maxPixels) {
    if (path.isEmpty() || maxPixels <= 0) return std::nullopt;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    ThumbnailKey k;
    k.path = path;
    k.fileSize = qint64(st.st_size);
    k.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    k.maxPixels = maxPixels;
    return k;
}

QString ThumbnailKey::id() const {
    return QStringLiteral("%1|%2|%3|%4").arg(path).arg(fileSize).arg(modifiedNs).arg(maxPixels);
}

// Making

QImage ThumbnailStore::make(const QString& path, int maxPixels) {
    if (!ThumbnailKey::of(path, maxPixels)) return {};
    QImage image;
    if (HistoryRecord::kindOf(path) == HistoryRecord::Kind::video) {
        image = MediaProbe::probe(path, kFrameTime, QSize(maxPixels, maxPixels)).frame;
        image = fitted(std::move(image), maxPixels);
    } else {
        image = readStill(path, maxPixels);
    }
    if (image.isNull()) return {};
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != format) image.convertTo(format);
    image.setDevicePixelRatio(1.0);
    return image;
}

// The store

struct ThumbnailStore::Pending {
    QFuture<QImage> future;
};

ThumbnailStore& ThumbnailStore::shared() {
    static ThumbnailStore* store = new ThumbnailStore(defaultFolder()); // kept for the life of the process
    return *store;
}

QString ThumbnailStore::defaultFolder() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/Framelux/thumbnails");
}

ThumbnailStore::ThumbnailStore(QString diskFolder, QObject* parent) : QObject(parent) {
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    if (!diskFolder.isEmpty()) {
        QDir().mkpath(QFileInfo(diskFolder).path());
        if (Paths::ensurePrivateFolder(diskFolder) && QFileInfo(diskFolder).isWritable()) {
            m_folder = diskFolder;
            // Counts what is there and drops what is stale, off the GUI thread.
            m_pruneQueued = true;
            QThreadPool* pool = &m_pool;
            (void)QtConcurrent::run(pool, [this] {
                m_pruneQueued = false;
                pruneDisk();
            });
        } else {
            qWarning("Framelux: thumbnail cache folder %s is not usable; thumbnails stay in memory",
                     qPrintable(diskFolder));
        }
    }
}

ThumbnailStore::~ThumbnailStore() { m_pool.waitForDone(); }

ThumbnailStore::Stats ThumbnailStore::stats() const {
    std::lock_guard lock(m_statsMutex);
    return m_stats;
}

void ThumbnailStore::waitForIdle() { m_pool.waitForDone(); }

QImage ThumbnailStore::cached(const QString& path, int maxPixels) {
    const auto key = ThumbnailKey::of(path, maxPixels);
    if (!key) return {};
    return memoryGet(key->id());
}

QCoro::Task<QImage> ThumbnailStore::thumbnail(QString path, int maxPixels) {
    const std::optional<ThumbnailKey> key = ThumbnailKey::of(path, maxPixels);
    if (!key) co_return QImage();
    const QString id = key->id();
    QImage hit = memoryGet(id);
    if (!hit.isNull()) {
        std::lock_guard lock(m_statsMutex);
        ++m_stats.memoryHits;
        co_return hit;
    }
    std::shared_ptr<Pending> pending = m_pending.value(id);
    if (pending) {
        std::lock_guard lock(m_statsMutex);
        ++m_stats.coalesced;
    } else {
        pending = std::make_shared<Pending>();
        const ThumbnailKey k = *key;
        pending->future = QtConcurrent::run(&m_pool, [this, k] { return loadOrMake(k); });
        m_pending.insert(id, pending);
    }
    QFuture<QImage> future = pending->future;
    QImage image = co_await future;
    if (m_pending.value(id) == pending) m_pending.remove(id);
    if (!image.isNull() && memoryGet(id).isNull()) memoryPut(id, image);
    co_return image;
}

// Memory

QImage ThumbnailStore::memoryGet(const QString& id) {
    auto it = m_index.find(id);
    if (it == m_index.end()) return {};
    m_lru.splice(m_lru.begin(), m_lru, it.value()); // now the most recent
    return m_lru.front().second;
}

void ThumbnailStore::memoryPut(const QString& id, const QImage& image) {
    const qint64 cost = costOf(image);
    if (cost > m_memoryLimit) return;
    if (auto it = m_index.find(id); it != m_index.end()) {
        m_memoryBytes -= costOf(it.value()->second);
        m_lru.erase(it.value());
        m_index.erase(it);
    }
    m_lru.emplace_front(id, image);
    m_index.insert(id, m_lru.begin());
    m_memoryBytes += cost;
    while (m_memoryBytes > m_memoryLimit && !m_lru.empty()) {
        m_memoryBytes -= costOf(m_lru.back().second);
        m_index.remove(m_lru.back().first);
        m_lru.pop_back();
    }
}

void ThumbnailStore::setMemoryLimit(qint64 bytes) {
    m_memoryLimit = std::max<qint64>(0, bytes);
    while (m_memoryBytes > m_memoryLimit && !m_lru.empty()) {
        m_memoryBytes -= costOf(m_lru.back().second);
        m_index.remove(m_lru.back().first);
        m_lru.pop_back();
    }
}

void ThumbnailStore::setDiskLimit(qint64 bytes) {
    m_diskLimit = std::max<qint64>(0, bytes);
    if (m_diskBytes > m_diskLimit) schedulePrune();
}

// Disk

QImage ThumbnailStore::loadOrMake(const ThumbnailKey& key) {
    if (diskEnabled()) {
        QImage fromDisk = diskGet(key);
        if (!fromDisk.isNull()) {
            std::lock_guard lock(m_statsMutex);
            ++m_stats.diskHits;
            return fromDisk;
        }
    }
    QImage image = make(key.path, key.maxPixels);
    {
        std::lock_guard lock(m_statsMutex);
        ++(image.isNull() ? m_stats.failed : m_stats.made);
    }
    // Only what still matches the file is kept: it may have changed while read.
    if (!image.isNull() && diskEnabled() && ThumbnailKey::of(key.path, key.maxPixels) == key) diskPut(key, image);
    return image;
}

QString ThumbnailStore::diskFile(const ThumbnailKey& key) const {
    const QByteArray hash = QCryptographicHash::hash(key.id().toUtf8(), QCryptographicHash::Sha1).toHex();
    return m_folder + u'/' + QString::fromLatin1(hash) + QLatin1String(kSuffix);
}

namespace {

struct DiskHeader {
    QString path;
    qint64 fileSize = 0;
    qint64 modifiedNs = 0;
    qint32 maxPixels = 0;
};

bool readHeader(QDataStream& in, DiskHeader& h) {
    char magic[8];
    if (in.readRawData(magic, 8) != 8 || std::memcmp(magic, kMagic, 8) != 0) return false;
    in >> h.path >> h.fileSize >> h.modifiedNs >> h.maxPixels;
    return in.status() == QDataStream::Ok;
}

} // namespace

QImage ThumbnailStore::diskGet(const ThumbnailKey& key) {
    const QString name = diskFile(key);
    SafeFiles::RegularFile file(name);
    if (!file.openForReading()) return {};
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_4);
    DiskHeader h;
    if (!readHeader(in, h) || h.path != key.path || h.fileSize != key.fileSize || h.modifiedNs != key.modifiedNs ||
        h.maxPixels != key.maxPixels)
        return {};
    QByteArray data;
    in >> data;
    if (in.status() != QDataStream::Ok) return {};
    QImage image;
    if (!image.loadFromData(data) || image.isNull()) return {};
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != format) image.convertTo(format);
    ::utimes(QFile::encodeName(name).constData(), nullptr); // most recently used
    return image;
}

void ThumbnailStore::diskPut(const ThumbnailKey& key, const QImage& image) {
    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        // Opaque thumbnails as JPEG (small, quick to read), others as PNG.
        QImageWriter writer(&buffer, image.hasAlphaChannel() ? "png" : "jpg");
        if (image.hasAlphaChannel()) writer.setCompression(1);
        else writer.setQuality(88);
        if (!writer.write(image)) return;
    }
    QSaveFile file(diskFile(key));
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("Framelux: could not write a thumbnail to %s", qPrintable(m_folder));
        return;
    }
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_6_4);
    out.writeRawData(kMagic, 8);
    out << key.path << key.fileSize << key.modifiedNs << qint32(key.maxPixels) << data;
    if (out.status() != QDataStream::Ok || !file.commit()) {
        qWarning("Framelux: could not write a thumbnail to %s", qPrintable(m_folder));
        return;
    }
    m_diskBytes += QFileInfo(file.fileName()).size();
    if (m_diskBytes > m_diskLimit) schedulePrune();
}

void ThumbnailStore::schedulePrune() {
    if (!diskEnabled() || m_pruneQueued.exchange(true)) return;
    (void)QtConcurrent::run(&m_pool, [this] {
        m_pruneQueued = false;
        pruneDisk();
    });
}

void ThumbnailStore::pruneDisk() {
    if (!diskEnabled()) return;
    std::lock_guard lock(m_pruneMutex);
    QDir dir(m_folder);
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("*") + QLatin1String(kSuffix)}, QDir::Files | QDir::NoSymLinks, QDir::Time);
    struct Kept {
        QString name;
        qint64 size;
    };
    std::vector<Kept> kept; // most recently used first
    qint64 total = 0;
    for (const QFileInfo& info : entries) {
        // Entries whose capture vanished or changed can never be asked for again.
        bool stale = true;
        SafeFiles::RegularFile f(info.filePath());
        if (f.openForReading()) {
            QDataStream in(&f);
            in.setVersion(QDataStream::Qt_6_4);
            DiskHeader h;
            if (readHeader(in, h)) {
                const auto now = ThumbnailKey::of(h.path, std::max(1, int(h.maxPixels)));
                stale = !now || now->fileSize != h.fileSize || now->modifiedNs != h.modifiedNs;
            }
        }
        if (stale) {
            QFile::remove(info.filePath());
            continue;
        }
        kept.push_back({info.filePath(), info.size()});
        total += info.size();
    }
    const qint64 limit = m_diskLimit;
    if (total > limit) {
        const qint64 goal = qint64(limit * kPrunedShare);
        while (total > goal && !kept.empty()) {
            QFile::remove(kept.back().name);
            total -= kept.back().size;
            kept.pop_back();
        }
    }
    m_diskBytes = total;
}
