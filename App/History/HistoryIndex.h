#pragma once
// One record per capture file of the History folder: recognised text, app,
// window, date, kind, size, duration and the Keep flag. New files are
// scanned in the background, one at a time; changes reach index.json 0.4 s
// after the last one. Lives on the GUI thread.
//
// The shared index reads its file off the GUI thread (a large History's
// takes a good part of a second). Until the stored records have landed,
// every reader below waits for them, so nothing ever reads a part of them;
// what is shown at once (the home page, the library) asks isLoaded() and
// fills on loaded(). Changes made meanwhile are kept and made once the
// stored records are in, in order.

#include "History/HistoryRecord.h"
#include "History/HistorySearch.h"
#include "Capture/CaptureContext.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Clock.h"

class HistoryIndex : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pending READ pending NOTIFY pendingChanged)
public:
    // Reads the text in an image. Called on a worker thread, one image at
    // a time; may throw (the text is then empty).
    using TextScanner = std::function<QString(const QImage& image)>;

    // What one scan found.
    struct ScanResult {
        QString text;
        int width = 0;
        int height = 0;
        std::optional<double> duration;
    };

    enum class Load { now, background };

    // The shared index on <data folder>/index.json, whose file starts
    // loading in the background on first use.
    static HistoryIndex& shared();
    // An index on the given file, loaded at once or in the background.
    explicit HistoryIndex(QString indexPath, Load load = Load::now, QObject* parent = nullptr);
    ~HistoryIndex() override;

    // Whether the stored records have landed. loaded() is emitted once they
    // have, followed by recordsChanged().
    bool isLoaded() const { return !m_loading; }
    // Waits for the stored records if they have not landed yet (blocking).
    void ensureLoaded() const;
    // Resolves once the stored records have landed.
    QCoro::Task<> whenLoaded();
    // Called on the loading thread before the file is read (tests hold a
    // load there); empty removes it.
    static void setLoadHookForTesting(std::function<void()> hook);

    const QHash<QString, HistoryRecord>& records() const;
    std::optional<HistoryRecord> record(const QString& name) const;
    // Files waiting for a scan plus the one being scanned.
    int pending() const { return m_pending; }

    // Adds or refreshes the file's record and queues the file for a scan.
    void index(const QString& path, const CaptureContext& context);
    // The capture's file was written over (an edit saved into it): the text
    // and size read from the old pixels go at once, and the file is read
    // again on the indexing pool, ahead of the queue. Resolves once the
    // record holds what the new file shows (or the record is gone); whoever
    // announces the rewrite awaits it first, so no search finds text the
    // new pixels no longer show. A file without a record gets one.
    QCoro::Task<> reread(const QString& path);
    void setKeep(bool keep, const QString& path);
    bool isKept(const QString& path) const;
    void keepOnly(const QSet<QString>& names);
    void remove(const QString& path);
    void removeAll();
    // Once per run: drops records of missing files and indexes files
    // without a usable record. backfill() lists the folder at once, on the
    // calling thread; startBackfill() lists it off the GUI thread and
    // returns at once (a backfill() meanwhile still finishes at once).
    void backfill();
    void startBackfill();

    // Search (every query word occurs in name, text, app or window) and
    // the excerpt of the text shown under a match.
    bool matches(const QString& path, const QString& query) const;
    std::optional<QString> snippet(const QString& path, const QString& query) const;
    // The names of all records that match, in no set order: one pass for
    // callers that filter many captures at once.
    QStringList search(const QString& query) const;
    // What a search matches each name against (the name alone for a name
    // without a record), for callers that match one list many times.
    std::vector<QByteArray> haystacks(const QStringList& names) const;
    // What queries are matched against for the capture with this name
    // (HistorySearch::haystack of its record); null without a record.
    // Valid until recordsChanged.
    const QByteArray* haystack(const QString& name) const { return corpus().haystack(name); }

    // Writes what is not on disk yet now, waiting for it (at quit): a
    // pending save, and records added or dropped since the last save (a
    // capture whose scan has not run yet).
    void flush();

    static void setTextScanner(TextScanner scanner); // empty restores the default
    static TextScanner defaultTextScanner();
    // Reads size, duration and text of one file. Blocking; thread-safe.
    static ScanResult scan(const QString& path);

signals:
    void loaded();
    void recordsChanged();
    void pendingChanged(int pending);

private:
    struct Writer;
    struct Loading;

    // The stored records in place of the empty start, then the changes
    // made meanwhile; notifying now, or from the event loop when a reader
    // is waiting for them.
    void land(bool notifyLater);
    // Keeps a change for after the landing; false when the records are in
    // (landing them first if they are ready), the change then to be made now.
    bool deferred(std::function<void()> change);

    const HistorySearch::Corpus& corpus() const;
    const QList<QByteArray>& queryWords(const QString& query) const;

    void put(HistoryRecord record);
    void drop(const QString& name);
    // Files waiting, the one the drain holds, and the rereads running.
    void updatePending();
    // A scan's result into the record as it is now: a keep flag or app set
    // during the scan stays; a record removed during the scan stays removed.
    void merge(const QString& name, const ScanResult& result);
    // The backfill on a listing; verified says whether entries that changed
    // since the listing are checked on disk first.
    void applyBackfill(const QStringList& files, bool verified);
    void refreshKeptSnapshot();
    void enqueue(const QString& path);
    QCoro::Task<> drain();
    void scheduleSave();
    void saveNow();

    QString m_path;
    QHash<QString, HistoryRecord> m_records;
    mutable std::optional<HistorySearch::Corpus> m_corpus; // made on the first search, then kept current
    mutable QString m_lastQuery;                    // the view asks once per capture with one query
    mutable QList<QByteArray> m_lastWords;
    int m_pending = 0;
    int m_rereading = 0;
    // Per name, how often its file was rewritten: a scan that began before
    // a rewrite read the old pixels and is dropped.
    QHash<QString, quint64> m_rewrites;
    QStringList m_queue;
    bool m_working = false;
    bool m_didBackfill = false;
    bool m_backfillListing = false;
    TimerHandle m_saveTimer;
    bool m_unsaved = false; // records changed since the last save began
    std::shared_ptr<Writer> m_writer;
    std::unique_ptr<Loading> m_loading; // until the stored records have landed
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
