#pragma once
// Small preview images of capture files (still images, a GIF's first frame,
// a movie's frame at 0.3 s), made off the GUI thread in a small pool of our
// own and kept in two caches:
// - memory: least recently used first out, bounded in bytes;
// - disk: $XDG_CACHE_HOME/Framelux/thumbnails (mode 0700), one file per
//   thumbnail written atomically, bounded in bytes and pruned in the pool,
//   entries of vanished or changed files dropped.
// A thumbnail is keyed by the file's path, size and modification time and
// by the size asked for, so a file overwritten in place gets a new
// thumbnail and a small one never answers a request for a larger one.
// Requests for one key while it is being made share that work.

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

struct ThumbnailKey {
    QString path;
    qint64 fileSize = 0;
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch
    int maxPixels = 0;

    // The key of a regular file as it is now; none for anything else
    // (missing, a folder, a FIFO, a device), which is never opened.
    static std::optional<ThumbnailKey> of(const QString& path, int maxPixels);
    QString id() const;
    bool operator==(const ThumbnailKey&) const = default;
};

class ThumbnailStore : public QObject {
public:
    // The store of the application, with its disk cache in the default folder.
    static ThumbnailStore& shared();
    static QString defaultFolder();

    // An empty diskFolder keeps thumbnails in memory only.
    explicit ThumbnailStore(QString diskFolder, QObject* parent = nullptr);
    ~ThumbnailStore() override;

    // The thumbnail held in memory, at once; null when there is none.
    QImage cached(const QString& path, int maxPixels);
    // The cached or newly made thumbnail, its longest side at most
    // maxPixels; null when the file cannot be read as an image or movie
    // (nothing is cached then, and the next request tries again).
    QCoro::Task<QImage> thumbnail(QString path, int maxPixels);

    void setMemoryLimit(qint64 bytes);
    void setDiskLimit(qint64 bytes);
    qint64 memoryLimit() const { return m_memoryLimit; }
    qint64 diskLimit() const { return m_diskLimit; }
    qint64 memoryBytes() const { return m_memoryBytes; }
    int memoryCount() const { return int(m_lru.size()); }
    // Bytes of the thumbnail files on disk (as this store knows them).
    qint64 diskBytes() const { return m_diskBytes; }
    bool diskEnabled() const { return !m_folder.isEmpty(); }
    QString folder() const { return m_folder; }

    struct Stats {
        int memoryHits = 0;
        int diskHits = 0;
        int made = 0;      // decoded from the file
        int coalesced = 0; // requests that joined one already running
        int failed = 0;
    };
    Stats stats() const;
    // Waits for the pool's work, disk writes and pruning included (tests, benchmarks).
    void waitForIdle();
    // Prunes the disk cache now, in the caller's thread.
    void pruneDisk();

    // Makes a thumbnail straight from the file (any thread, blocking).
    static QImage make(const QString& path, int maxPixels);
    // Pictures whose decoded pixels would take more than this are refused:
    // just above the largest capture Framelux makes (tall scrolling ones).
    static constexpr qint64 kMaxDecodedBytes = qint64(1024) * 1024 * 1024;

private:
    struct Pending;
    QImage memoryGet(const QString& id);
    void memoryPut(const QString& id, const QImage& image);
    QImage loadOrMake(const ThumbnailKey& key); // in the pool
    QImage diskGet(const ThumbnailKey& key);
    void diskPut(const ThumbnailKey& key, const QImage& image);
    QString diskFile(const ThumbnailKey& key) const;
    void schedulePrune();

    QString m_folder; // empty: memory only
    QThreadPool m_pool;
    qint64 m_memoryLimit = 96LL * 1024 * 1024;
    std::atomic<qint64> m_diskLimit{256LL * 1024 * 1024};
    qint64 m_memoryBytes = 0;
    std::list<std::pair<QString, QImage>> m_lru; // most recent first
    QHash<QString, std::list<std::pair<QString, QImage>>::iterator> m_index;
    QHash<QString, std::shared_ptr<Pending>> m_pending;
    std::atomic<qint64> m_diskBytes{0};
    std::atomic_bool m_pruneQueued{false};
    std::mutex m_pruneMutex;
    mutable std::mutex m_statsMutex;
    Stats m_stats;
};
