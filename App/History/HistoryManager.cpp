#include "History/HistoryManager.h"

#include "Editor/ProjectStore.h"
#include "History/HistoryIndex.h"
#include "History/KeptNames.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Platform/SafeFiles.h"
#include "Recording/Timeline/TimelineStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

HistoryManager::FileNamer& namerSlot() {
    static HistoryManager::FileNamer namer;
    return namer;
}

bool entryExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

void removeOutright(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) QDir(path).removeRecursively();
    else QFile::remove(path);
}

// A hidden file in the folder, never listed as a capture while it is
// being written, that takes its name only once complete; private, like the
// folder.
std::unique_ptr<SafeFiles::AtomicFile> hiddenTempFile(const QString& folder, SafeFiles::Flush flush,
                                                      QString* why = nullptr) {
    auto file = std::make_unique<SafeFiles::AtomicFile>(folder + QStringLiteral("/capture"),
                                                        SafeFiles::WriteOptions{SafeFiles::Access::owner, flush, false, true});
    if (!file->open()) {
        if (why) *why = file->errorString();
        qWarning("Framelux: could not write into %s: %s", qPrintable(folder), qPrintable(file->errorString()));
        return nullptr;
    }
    return file;
}

// Flushes of named captures to disk, one at a time on a thread of their
// own: a slow disk never holds up the threads the encoders share. Pending
// flushes are waited for when the process ends.
QThreadPool& flushQueue() {
    struct Queue : QThreadPool {
        Queue() { setMaxThreadCount(1); }
    };
    static Queue queue;
    return queue;
}

// Runs on a later turn of the GUI thread's event loop, in call order.
void onMainActor(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

} // namespace

bool HistoryManager::renameNoReplace(const QString& from, const QString& to) { return SafeFiles::renameNoReplace(from, to); }

HistoryManager::HistoryManager() : m_directory(Paths::historyFolder()) {}

HistoryManager& HistoryManager::shared() {
    static HistoryManager* manager = new HistoryManager();
    return *manager;
}

void HistoryManager::setFileNamer(FileNamer namer) { namerSlot() = std::move(namer); }

bool HistoryManager::holds(const QString& path) const {
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !parent.isEmpty() && parent == QFileInfo(m_directory).canonicalFilePath();
}

QString HistoryManager::uniquePath(const QString& fileName) const {
    const QFileInfo info(fileName);
    const QString stem = info.completeBaseName();
    const QString ext = info.suffix();
    QString candidate = m_directory + u'/' + fileName;
    for (int n = 2; entryExists(candidate); ++n)
        candidate = m_directory + u'/' + stem + QStringLiteral(" (%1).").arg(n) + ext;
    return candidate;
}

std::optional<QDateTime> HistoryManager::creationDate(const QString& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0)
        return std::nullopt;
    const statx_timestamp* t = (st.stx_mask & STATX_BTIME) ? &st.stx_btime : (st.stx_mask & STATX_MTIME) ? &st.stx_mtime : nullptr;
    if (!t) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(t->tv_sec) * 1000 + t->tv_nsec / 1'000'000);
}

std::optional<QString> HistoryManager::store(const QString& ext, const CaptureContext& naming, double scale,
                                             const std::function<bool(const QString&)>& place,
                                             const CaptureContext& context) {
    const FileNamer namer = namerSlot() ? namerSlot() : defaultFileNamer();
    QString name = namer(ext, Clock::current().now(), naming, scale);
    // A name is one entry of the folder, whatever a caller passed in.
    name.replace(u'/', u'-').remove(QChar(0));
    if (name.isEmpty() || name == u"." || name == u"..") name = defaultFileNamer()(ext, Clock::current().now(), CaptureContext{}, 1);
    QDir().mkpath(m_directory);
    const QString target = uniquePath(name);
    if (!place(target)) return std::nullopt;
    // A deleted capture of this name may have left a timeline and companion
    // movies: they are not this capture's.
    TimelineStore::remove(target);
    // A moved recording keeps the modes it was made with: captures are
    // private to the user, like the folder that holds them.
    ::chmod(QFile::encodeName(target).constData(), 0600);
    prune(QFileInfo(target).fileName());
    index(target, context);
    return target;
}

std::optional<QString> HistoryManager::storeMovingFile(const QString& source, const QString& ext,
                                                       const CaptureContext& context) {
    return store(ext, CaptureContext{}, 1, [&](const QString& target) {
        if (renameNoReplace(source, target)) return true;
        if (errno != EXDEV) return false;
        // Another file system: copy into a hidden file, publish it, then
        // drop the source.
        auto temp = hiddenTempFile(m_directory, SafeFiles::Flush::toDisk);
        if (!temp) return false;
        SafeFiles::RegularFile in(source);
        if (!in.openForReading()) return false;
        char buf[1 << 16];
        for (qint64 n; (n = in.read(buf, sizeof buf)) > 0;)
            if (!temp->write(buf, n)) return false;
        if (!in.atEnd() || !temp->flush()) return false;
        const QDateTime modified = QFileInfo(source).lastModified();
        if (modified.isValid()) {
            const qint64 ms = modified.toMSecsSinceEpoch();
            const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1'000'000}};
            ::futimens(temp->handle(), times);
        }
        if (!temp->commitAs(target)) return false;
        QFile::remove(source);
        return true;
    }, context);
}

HistoryManager::Written::Written(std::unique_ptr<SafeFiles::AtomicFile> file) : m_file(std::move(file)) {}

HistoryManager::Written::~Written() = default; // an unstored file goes

void HistoryManager::Written::append(QByteArrayView bytes) {
    if (m_failed || !m_file) return;
    if (!m_file->write(bytes.data(), bytes.size())) {
        m_failed = true;
        return;
    }
    m_written += bytes.size();
    // The disk starts on what is written while the rest is still coming,
    // leaving less for the flush at the end.
    constexpr qint64 step = 256 << 10;
    if (m_written - m_started >= step) {
        if (!m_file->flush()) {
            m_failed = true;
            return;
        }
        const qint64 upTo = m_written & ~qint64(4095);
        ::sync_file_range(m_file->handle(), m_started, upTo - m_started, SYNC_FILE_RANGE_WRITE);
        m_started = upTo;
    }
}

bool HistoryManager::Written::finish() {
    if (!m_failed && m_file && !m_file->flush()) m_failed = true;
    if (!m_failed && m_written > m_started)
        ::sync_file_range(m_file->handle(), m_started, m_written - m_started, SYNC_FILE_RANGE_WRITE);
    m_started = m_written;
    m_finished = !m_failed && m_file;
    return m_finished;
}

void HistoryManager::removeUnfinishedFiles() const {
    SafeFiles::removeLeftovers(m_directory);
    // Earlier runs named their unfinished files ".incoming-XXXXXX"; in
    // this folder of ours they are never a capture.
    const QStringList old = QDir(m_directory).entryList({QStringLiteral(".incoming-??????")}, QDir::Files | QDir::Hidden);
    for (const QString& name : old) QFile::remove(m_directory + u'/' + name);
}

std::shared_ptr<HistoryManager::Written> HistoryManager::startWriting() const {
    // Hidden, never listed as a capture while it is written; private, like
    // the folder. Flushed to the disk once named (store()).
    auto file = hiddenTempFile(m_directory, SafeFiles::Flush::no);
    if (!file) return nullptr;
    return std::make_shared<Written>(std::move(file));
}

QString HistoryManager::Written::error() const { return m_file ? m_file->errorString() : QString(); }

std::optional<QString> HistoryManager::store(Written& written, const QString& ext, const CaptureContext& context,
                                             double scale, QString* why) {
    return store(ext, context, scale, [&](const QString& target) {
        if (!written.m_finished || !written.m_file || !written.m_file->commitAs(target)) {
            if (why) *why = written.error();
            return false;
        }
        written.m_file.reset();
        // Every reader already sees the whole file: the caller goes on
        // while the disk takes it.
        const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            flushQueue().start([fd, target] {
                if (::fsync(fd) != 0)
                    qWarning("Framelux: could not flush %s to disk: %s", qPrintable(target), std::strerror(errno));
                ::close(fd);
            });
        }
        return true;
    }, context);
}

std::optional<QString> HistoryManager::store(const QByteArray& data, const QString& ext,
                                             const CaptureContext& context, double scale, QString* why) {
    return store(ext, context, scale, [&](const QString& target) {
        auto temp = hiddenTempFile(m_directory, SafeFiles::Flush::toDisk, why);
        if (temp && temp->write(data) && temp->commitAs(target)) return true;
        if (temp && why) *why = temp->errorString();
        return false;
    }, context);
}

namespace {

// The folder's last change (an entry added, removed or renamed), in ns;
// none when it cannot be read.
std::optional<qint64> folderChangeTime(const QString& folder) {
    struct statx st {};
    if (::statx(AT_FDCWD, QFile::encodeName(folder).constData(), 0, STATX_MTIME | STATX_CTIME, &st) != 0)
        return std::nullopt;
    const auto ns = [](const statx_timestamp& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return std::max(ns(st.stx_mtime), ns(st.stx_ctime));
}

qint64 nowNs() {
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

QStringList HistoryManager::allItems() const {
    // Every capture added, removed or renamed changes the folder's time, so
    // a listing taken while that time stood still is still true. A listing
    // taken within a second of the last change is not reused: the file
    // system's clock is coarser than the changes it records.
    const std::optional<qint64> changed = folderChangeTime(m_directory);
    {
        std::lock_guard lock(m_listingLock);
        if (changed && m_listing && m_listing->folderChanged == *changed) return m_listing->items;
    }
    const qint64 listedAt = nowNs();
    QStringList items = listItems();
    if (changed && listedAt - *changed > 1'000'000'000) {
        std::lock_guard lock(m_listingLock);
        m_listing = Listing{*changed, items};
    }
    return items;
}

QStringList HistoryManager::listItems() const {
    // One directory pass with one statx per entry (birth and modification
    // time together): tens of thousands of captures list in milliseconds.
    struct Entry {
        qint64 date;
        QString path;
    };
    std::vector<Entry> entries;
    DIR* dir = ::opendir(QFile::encodeName(m_directory).constData());
    if (!dir) return {};
    const int fd = ::dirfd(dir);
    const QString prefix = m_directory + u'/';
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue; // hidden, "." and ".."
        struct statx st {};
        qint64 date = std::numeric_limits<qint64>::min();
        if (::statx(fd, e->d_name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) == 0) {
            const statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
            if ((st.stx_mask & (STATX_BTIME | STATX_MTIME)) != 0) date = qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
        }
        entries.push_back({date, prefix + QFile::decodeName(e->d_name)});
    }
    ::closedir(dir);
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.date > b.date; });
    QStringList out;
    out.reserve(qsizetype(entries.size()));
    for (Entry& e : entries) out.append(std::move(e.path));
    return out;
}

void HistoryManager::pruneIfNeeded() { prune(QString()); }

void HistoryManager::prune(const QString& storedName) {
    // Kept captures are known only once the stored index has been read; a
    // prune before that could delete them.
    if (!KeptNames::isLoaded()) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
        HistoryIndex::shared().ensureLoaded();
    }
    const QStringList items = allItems();
    // Only captures known to be unkept are candidates: a kept capture, one
    // without a record and one whose flag was lost with a damaged index
    // neither counts towards the limit nor is ever deleted.
    // The file just stored has no record yet but is known to be unkept.
    const QSet<QString> prunable = KeptNames::prunable();
    QStringList candidates;
    for (const QString& path : items) {
        const QString name = QFileInfo(path).fileName();
        if (prunable.contains(name) || name == storedName) candidates.append(path);
    }
    const qsizetype limit = std::max<qint64>(1, Defaults::shared().integer(QStringLiteral("historyLimit")));
    if (candidates.size() <= limit) return;

    QSet<QString> names;
    names.reserve(items.size());
    for (const QString& path : items) names.insert(QFileInfo(path).fileName());
    for (qsizetype i = limit; i < candidates.size(); ++i) {
        removeOutright(candidates[i]);
        // Deleted outright, never to come back from the Trash: its timeline
        // goes with it, as its companion movies do.
        TimelineStore::remove(candidates[i]);
        names.remove(QFileInfo(candidates[i]).fileName());
    }
    ProjectStore::pruneOrphans(names);
    onMainActor([names] { HistoryIndex::shared().keepOnly(names); });
}

void HistoryManager::remove(const QString& path) {
    moveToTrash(path);
    ProjectStore::removeProject(path);
    TimelineStore::removeCompanions(path);
    onMainActor([path] { HistoryIndex::shared().remove(path); });
}

void HistoryManager::clearAll() {
    for (const QString& path : allItems()) {
        moveToTrash(path);
        TimelineStore::removeCompanions(path);
    }
    ProjectStore::pruneOrphans({});
    onMainActor([] { HistoryIndex::shared().removeAll(); });
}

void HistoryManager::index(const QString& path, const CaptureContext& context) {
    onMainActor([path, context] { HistoryIndex::shared().index(path, context); });
}

void HistoryManager::moveToTrash(const QString& path) {
    if (!QFile::moveToTrash(path)) removeOutright(path);
}
