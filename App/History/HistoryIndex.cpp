#include "History/HistoryIndex.h"

#include "History/HistoryIndexFile.h"
#include "History/HistoryManager.h"
#include "History/HistorySearch.h"
#include "History/KeptNames.h"
#include "Platform/Background.h"
#include "Platform/MediaProbe.h"
#include "Platform/Paths.h"
#include "Platform/SafeFiles.h"
#include "Platform/Task.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QFile>
#include <QFutureWatcher>
#include <QFileInfo>
#include <QImageReader>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <cmath>
#include <mutex>
#include <sys/stat.h>

namespace {

constexpr int kMaxRecognitionSide = 2400;
constexpr int kMaxTextLength = 20000;
constexpr double kVideoFrameTime = 0.2;
constexpr int kSaveDelayMs = 400;

std::mutex& scannerLock() {
    static std::mutex m;
    return m;
}
HistoryIndex::TextScanner& scannerSlot() {
    static HistoryIndex::TextScanner scanner;
    return scanner;
}

// The last path component (called per capture in every search).
QString fileName(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The first n grapheme clusters.
QString cutText(const QString& text, int n) {
    if (text.size() <= n) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype pos = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) return text;
        pos = next;
    }
    return text.left(pos);
}

QString recognize(const QImage& image) {
    HistoryIndex::TextScanner scanner;
    {
        std::lock_guard guard(scannerLock());
        scanner = scannerSlot() ? scannerSlot() : HistoryIndex::defaultTextScanner();
    }
    // Recognition sees at most 2400 pixels on the longer side.
    QImage input = image;
    const int longer = std::max(image.width(), image.height());
    if (longer > kMaxRecognitionSide) {
        const double f = double(kMaxRecognitionSide) / longer;
        input = image.scaled(std::max(1, int(std::lround(image.width() * f))),
                             std::max(1, int(std::lround(image.height() * f))), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    }
    try {
        return cutText(scanner(input), kMaxTextLength);
    } catch (...) {
        return {};
    }
}

KeptNames::Flag keptFlag(const HistoryRecord& r) {
    if (r.keep) return KeptNames::Flag::kept;
    return r.keepUnknown ? KeptNames::Flag::unknown : KeptNames::Flag::unkept;
}

std::mutex& loadHookLock() {
    static std::mutex m;
    return m;
}
std::function<void()>& loadHookSlot() {
    static std::function<void()> hook;
    return hook;
}

// The stored records, read and arranged for the index (any thread).
struct Stored {
    QHash<QString, HistoryRecord> records;
    QHash<QString, KeptNames::Flag> flags;
    bool damaged = false;
};

Stored readStored(const QString& path, const QDateTime& now) {
    IndexFile::Decoded loaded = IndexFile::load(path, now);
    Stored stored;
    stored.damaged = loaded.damaged;
    stored.records.reserve(qsizetype(loaded.records.size()));
    // Inserted last to first, so the first of two records with one name wins.
    for (auto r = loaded.records.rbegin(); r != loaded.records.rend(); ++r)
        stored.records.emplace(r->name, std::move(*r));
    if (loaded.damaged) {
        // The Keep flags of captures whose record was lost are unknown:
        // note them, so that no prune deletes those captures, in this run
        // or a later one. The damaged file has been copied aside; the
        // index rewrites what could be read.
        for (const QString& file : HistoryManager::shared().allItems()) {
            const QString name = fileName(file);
            if (stored.records.contains(name)) continue;
            HistoryRecord r = HistoryRecord::blank(file);
            r.date = HistoryManager::creationDate(file).value_or(r.date);
            r.keepUnknown = true;
            stored.records.insert(name, std::move(r));
        }
    }
    stored.flags.reserve(stored.records.size());
    for (auto it = stored.records.constBegin(); it != stored.records.constEnd(); ++it)
        stored.flags.insert(it.key(), keptFlag(*it));
    return stored;
}

// One thread for reading index files: it always starts, whatever else
// keeps the shared pools busy, so a reader waiting on it never waits for
// work that waits for the GUI thread.
QThreadPool& loadPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

} // namespace

struct HistoryIndex::Loading {
    QFuture<Stored> future;
    QFutureWatcher<Stored>* watcher = nullptr;
    std::vector<std::function<void()>> changes; // made meanwhile, in order
};

struct HistoryIndex::Writer {
    std::mutex mutex;
    quint64 issued = 0;  // GUI thread only
    quint64 written = 0; // under mutex
    // Writes unless a newer snapshot got there first.
    void write(const QString& path, const std::vector<HistoryRecord>& records, quint64 generation) {
        std::lock_guard guard(mutex);
        if (generation <= written) return;
        if (IndexFile::write(path, records)) written = generation;
    }
};

HistoryIndex& HistoryIndex::shared() {
    static HistoryIndex* index = new HistoryIndex(Paths::dataFolder() + QStringLiteral("/index.json"), Load::background);
    return *index;
}

HistoryIndex::HistoryIndex(QString indexPath, Load load, QObject* parent)
    : QObject(parent), m_path(std::move(indexPath)), m_writer(std::make_shared<Writer>()) {
    (void)HistoryManager::shared().directory(); // made on this thread, before a loading thread lists it
    const QDateTime now = Clock::current().now();
    m_loading = std::make_unique<Loading>();
    m_loading->future = QtConcurrent::run(&loadPool(), [path = m_path, now] {
        std::function<void()> hook;
        {
            std::lock_guard guard(loadHookLock());
            hook = loadHookSlot();
        }
        if (hook) hook();
        return readStored(path, now);
    });
    if (load == Load::now) {
        land(false);
    } else {
        m_loading->watcher = new QFutureWatcher<Stored>(this);
        connect(m_loading->watcher, &QFutureWatcherBase::finished, this, [this] { land(false); });
        m_loading->watcher->setFuture(m_loading->future);
    }
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &HistoryIndex::flush);
}

HistoryIndex::~HistoryIndex() {
    *m_alive = false;
    m_saveTimer.cancel();
}

void HistoryIndex::setLoadHookForTesting(std::function<void()> hook) {
    std::lock_guard guard(loadHookLock());
    loadHookSlot() = std::move(hook);
}

void HistoryIndex::ensureLoaded() const {
    if (m_loading) const_cast<HistoryIndex*>(this)->land(true);
}

const QHash<QString, HistoryRecord>& HistoryIndex::records() const {
    ensureLoaded();
    return m_records;
}

QCoro::Task<> HistoryIndex::whenLoaded() {
    if (isLoaded()) co_return;
    co_await qCoro(this, &HistoryIndex::loaded);
}

void HistoryIndex::land(bool notifyLater) {
    if (!m_loading) return;
    // Taken out first: from here on the index counts as loaded, so the
    // changes made below apply at once.
    const std::unique_ptr<Loading> loading = std::move(m_loading);
    if (loading->watcher) {
        loading->watcher->disconnect(this);
        loading->watcher->deleteLater();
    }
    Stored stored = loading->future.takeResult(); // waits while a reader needs the records
    m_records = std::move(stored.records);
    m_corpus.reset();
    KeptNames::replace(std::move(stored.flags));
    if (stored.damaged) scheduleSave();
    // The changes made while loading, on the stored records; their own
    // notifications wait for the one below.
    {
        const QSignalBlocker quiet(this);
        for (const std::function<void()>& change : loading->changes) change();
    }
    const auto notify = [this] {
        emit loaded();
        emit recordsChanged();
        emit pendingChanged(m_pending);
    };
    if (notifyLater) QMetaObject::invokeMethod(this, notify, Qt::QueuedConnection);
    else notify();
}

bool HistoryIndex::deferred(std::function<void()> change) {
    if (!m_loading) return false;
    if (m_loading->future.isFinished()) {
        land(true);
        return false;
    }
    m_loading->changes.push_back(std::move(change));
    return true;
}

void HistoryIndex::setTextScanner(TextScanner scanner) {
    std::lock_guard guard(scannerLock());
    scannerSlot() = std::move(scanner);
}

std::optional<HistoryRecord> HistoryIndex::record(const QString& name) const {
    ensureLoaded();
    const auto it = m_records.constFind(name);
    if (it == m_records.constEnd()) return std::nullopt;
    return *it;
}

void HistoryIndex::put(HistoryRecord record) {
    if (m_corpus) m_corpus->set(record);
    const QString name = record.name;
    KeptNames::set(name, keptFlag(record));
    m_records.insert(name, std::move(record));
    m_unsaved = true;
    emit recordsChanged();
}

void HistoryIndex::drop(const QString& name) {
    if (m_corpus) m_corpus->remove(name);
    m_rewrites.remove(name);
    KeptNames::erase(name);
    if (!m_records.remove(name)) return;
    m_unsaved = true;
    emit recordsChanged();
}

void HistoryIndex::updatePending() {
    const int pending = int(m_queue.size()) + (m_working ? 1 : 0) + m_rereading;
    if (pending == m_pending) return;
    m_pending = pending;
    emit pendingChanged(pending);
}

void HistoryIndex::index(const QString& path, const CaptureContext& context) {
    if (deferred([this, path, context] { index(path, context); })) return;
    const QString name = fileName(path);
    HistoryRecord r = m_records.contains(name) ? m_records.value(name) : HistoryRecord::blank(path);
    if (context.appName) r.app = context.appName;
    if (context.windowTitle) r.window = context.windowTitle;
    r.date = HistoryManager::creationDate(path).value_or(Clock::current().now());
    put(std::move(r));
    enqueue(path);
}

void HistoryIndex::enqueue(const QString& path) {
    m_queue.append(path);
    if (m_working) return updatePending();
    m_working = true;
    updatePending();
    QMetaObject::invokeMethod(this, [this] { detach(drain()); }, Qt::QueuedConnection);
}

QCoro::Task<> HistoryIndex::drain() {
    const std::shared_ptr<bool> alive = m_alive;
    for (;;) {
        if (m_queue.isEmpty()) {
            m_working = false;
            updatePending();
            co_return;
        }
        // Captures someone waits for come first: reading one's text waits
        // for a quiet moment rather than share the processor with the next.
        auto waiting = Background::quiet();
        co_await std::move(waiting);
        if (!*alive) co_return;
        if (m_queue.isEmpty()) continue;
        const QString path = m_queue.takeFirst();
        updatePending();
        const QString name = fileName(path);
        if (!m_records.contains(name)) continue; // removed while it waited
        const quint64 rewrites = m_rewrites.value(name);

        // Named values, not temporaries, live across the suspension (GCC 12
        // destroys temporaries of a co_await expression twice).
        // On the idle lane: indexing a large history (a backfill after a
        // crash, a burst of captures) takes only processor time nothing
        // else wants, and stands still while a recording runs.
        QFuture<ScanResult> scanning = QtConcurrent::run(Background::lane(), [path] {
            Background::idlePriority();
            return scan(path);
        });
        const ScanResult result = co_await scanning;
        if (!*alive) co_return;
        // Rewritten meanwhile: its reread has the new pixels.
        if (m_rewrites.value(name) != rewrites) continue;
        merge(name, result);
    }
}

void HistoryIndex::merge(const QString& name, const ScanResult& result) {
    const auto it = m_records.constFind(name);
    if (it != m_records.constEnd()) {
        HistoryRecord r = *it;
        r.text = result.text;
        r.width = result.width;
        r.height = result.height;
        if (result.duration) r.duration = result.duration;
        put(std::move(r));
    }
    scheduleSave();
}

QCoro::Task<> HistoryIndex::reread(const QString& path) {
    if (!isLoaded()) {
        const std::shared_ptr<bool> alive = m_alive;
        QCoro::Task<> landing = whenLoaded();
        co_await std::move(landing);
        if (!*alive) co_return;
    }
    const QString name = fileName(path);
    const auto known = m_records.constFind(name);
    HistoryRecord r = known != m_records.constEnd() ? *known : HistoryRecord::blank(path);
    if (known == m_records.constEnd()) r.date = HistoryManager::creationDate(path).value_or(Clock::current().now());
    // Until the new pixels are read, the record is unscanned: nothing the
    // old ones showed stays searchable meanwhile, in memory or on disk.
    r.text.clear();
    r.width = r.height = 0;
    r.duration.reset();
    put(std::move(r));
    scheduleSave();
    // A queued scan of the file would only read it again.
    m_queue.removeIf([&](const QString& queued) { return fileName(queued) == name; });
    const quint64 rewrite = ++m_rewrites[name];
    ++m_rereading;
    updatePending();

    const std::shared_ptr<bool> alive = m_alive;
    // The idle lane runs one scan at a time: this one waits for a scan
    // running now, never for the queue.
    QFuture<ScanResult> scanning = QtConcurrent::run(Background::lane(), [path] {
        Background::idlePriority();
        return scan(path);
    });
    const ScanResult result = co_await scanning;
    if (!*alive) co_return;
    --m_rereading;
    updatePending();
    // A later rewrite's reread brings the newer text.
    if (m_rewrites.value(name) == rewrite) merge(name, result);
}

HistoryIndex::ScanResult HistoryIndex::scan(const QString& path) {
    ScanResult result;
    // Anything can be put into the folder by hand: a FIFO or device there
    // must not hold up every later scan (the probe and the file below open
    // only regular files).
    if (HistoryRecord::kindOf(path) == HistoryRecord::Kind::video) {
        const MediaProbeResult media =
            MediaProbe::probe(path, kVideoFrameTime, QSize(kMaxRecognitionSide, kMaxRecognitionSide));
        result.width = media.size.width();
        result.height = media.size.height();
        result.duration = media.duration;
        if (!media.frame.isNull()) result.text = recognize(media.frame);
        return result;
    }
    // Images and GIFs: the first image of the file.
    SafeFiles::RegularFile file(path);
    if (!file.openForReading()) return result;
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(1024); // tall scrolling captures exceed Qt's default
    const QImage image = reader.read();
    if (image.isNull()) return result;
    result.width = image.width();
    result.height = image.height();
    result.text = recognize(image);
    return result;
}

void HistoryIndex::setKeep(bool keep, const QString& path) {
    if (deferred([this, keep, path] { setKeep(keep, path); })) return;
    const QString name = fileName(path);
    HistoryRecord r = m_records.contains(name) ? m_records.value(name) : HistoryRecord::blank(path);
    r.keep = keep;
    r.keepUnknown = false; // the user has decided
    put(std::move(r));
    refreshKeptSnapshot();
    scheduleSave();
}

bool HistoryIndex::isKept(const QString& path) const {
    ensureLoaded();
    const auto it = m_records.constFind(fileName(path));
    return it != m_records.constEnd() && it->keep;
}

void HistoryIndex::keepOnly(const QSet<QString>& names) {
    if (deferred([this, names] { keepOnly(names); })) return;
    QStringList gone;
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it)
        if (!names.contains(it.key())) gone.append(it.key());
    if (gone.isEmpty()) return;
    for (const QString& name : gone) drop(name);
    refreshKeptSnapshot();
    scheduleSave();
}

void HistoryIndex::remove(const QString& path) {
    if (deferred([this, path] { remove(path); })) return;
    drop(fileName(path));
    refreshKeptSnapshot();
    scheduleSave();
}

void HistoryIndex::removeAll() {
    if (deferred([this] { removeAll(); })) return;
    m_records.clear();
    if (m_corpus) m_corpus->clear();
    emit recordsChanged();
    refreshKeptSnapshot();
    scheduleSave();
}

void HistoryIndex::backfill() {
    if (m_didBackfill) return;
    ensureLoaded();
    m_didBackfill = true;
    applyBackfill(HistoryManager::shared().allItems(), false);
}

void HistoryIndex::startBackfill() {
    if (m_didBackfill || m_backfillListing) return;
    m_backfillListing = true;
    (void)HistoryManager::shared().directory(); // made on the GUI thread first
    auto task = [](HistoryIndex* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        QCoro::Task<QStringList> listing = runBlocking([] { return HistoryManager::shared().allItems(); });
        const QStringList files = co_await std::move(listing);
        if (!*alive) co_return;
        if (!self->isLoaded()) { // it works on the stored records
            QCoro::Task<> landing = self->whenLoaded();
            co_await std::move(landing);
            if (!*alive) co_return;
        }
        self->m_backfillListing = false;
        if (self->m_didBackfill) co_return; // a backfill() got there first
        self->m_didBackfill = true;
        self->applyBackfill(files, true);
    };
    detach(task(this, m_alive));
}

void HistoryIndex::applyBackfill(const QStringList& files, bool verified) {
    // A listing taken on another thread may be older than the records: a
    // capture stored or deleted since is checked on disk before its record
    // is dropped or it is queued.
    const auto present = [verified](const QString& path) {
        if (!verified) return true;
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    };
    const QString folder = HistoryManager::shared().directory() + u'/';
    QSet<QString> names;
    names.reserve(files.size());
    for (const QString& path : files) names.insert(fileName(path));
    QStringList gone;
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it)
        if (!names.contains(it.key()) && !(verified && present(folder + it.key()))) gone.append(it.key());
    for (const QString& name : gone) drop(name);
    if (!gone.isEmpty()) scheduleSave();
    for (const QString& path : files) {
        const auto it = m_records.constFind(fileName(path));
        if ((it == m_records.constEnd() || it->width == 0) && present(path)) index(path, CaptureContext{});
    }
}

void HistoryIndex::refreshKeptSnapshot() {
    QHash<QString, KeptNames::Flag> flags;
    flags.reserve(m_records.size());
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it) flags.insert(it.key(), keptFlag(*it));
    KeptNames::replace(std::move(flags));
}

void HistoryIndex::scheduleSave() {
    m_saveTimer.cancel();
    m_saveTimer = Clock::current().schedule(kSaveDelayMs, [this] { saveNow(); });
}

void HistoryIndex::saveNow() {
    m_saveTimer.cancel();
    m_unsaved = false;
    // Encoding and writing run off the GUI thread on a snapshot; a newer
    // snapshot is never overwritten by an older one.
    auto records = std::make_shared<std::vector<HistoryRecord>>(m_records.constBegin(), m_records.constEnd());
    const quint64 generation = ++m_writer->issued;
    QThreadPool::globalInstance()->start([writer = m_writer, path = m_path, records, generation] {
        writer->write(path, *records, generation);
    });
}

void HistoryIndex::flush() {
    // Changes made while loading are written with the stored records.
    if (m_loading && !m_loading->changes.empty()) land(false);
    if (!m_saveTimer.isActive() && !m_unsaved) return;
    m_saveTimer.cancel();
    m_unsaved = false;
    const std::vector<HistoryRecord> records(m_records.constBegin(), m_records.constEnd());
    m_writer->write(m_path, records, ++m_writer->issued);
}

const HistorySearch::Corpus& HistoryIndex::corpus() const {
    ensureLoaded();
    if (!m_corpus) {
        m_corpus.emplace();
        for (const HistoryRecord& r : m_records) m_corpus->set(r);
    }
    return *m_corpus;
}

const QList<QByteArray>& HistoryIndex::queryWords(const QString& query) const {
    if (m_lastQuery.isNull() || query != m_lastQuery) {
        m_lastQuery = query.isNull() ? QStringLiteral("") : query;
        m_lastWords = HistorySearch::words(query);
    }
    return m_lastWords;
}

bool HistoryIndex::matches(const QString& path, const QString& query) const {
    const QList<QByteArray>& words = queryWords(query);
    if (words.isEmpty()) return true;
    const QString name = fileName(path);
    if (const QByteArray* hay = corpus().haystack(name)) return HistorySearch::matches(*hay, words);
    HistoryRecord bare;
    bare.name = name;
    return HistorySearch::matches(HistorySearch::haystack(bare), words);
}

QStringList HistoryIndex::search(const QString& query) const {
    const QList<QByteArray>& words = queryWords(query);
    if (words.isEmpty()) return records().keys();
    return corpus().search(words);
}

std::vector<QByteArray> HistoryIndex::haystacks(const QStringList& names) const {
    std::vector<QByteArray> out;
    out.reserve(size_t(names.size()));
    const HistorySearch::Corpus& all = corpus();
    for (const QString& name : names) {
        if (const QByteArray* hay = all.haystack(name)) {
            out.push_back(*hay);
        } else {
            HistoryRecord bare;
            bare.name = name;
            out.push_back(HistorySearch::haystack(bare));
        }
    }
    return out;
}

std::optional<QString> HistoryIndex::snippet(const QString& path, const QString& query) const {
    ensureLoaded();
    const auto rec = m_records.constFind(fileName(path));
    if (rec == m_records.constEnd()) return std::nullopt;
    return HistorySearch::snippet(rec->text, query);
}
