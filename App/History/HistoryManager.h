#pragma once
// The History folder: the one place where every finished capture file
// lives. Stores files under names that do not clash, lists them newest
// first, prunes to the historyLimit preference (sparing kept captures),
// deletes to the Trash, and hands every change on to the history index.
// Nothing is cached: every operation reads the folder again. Call on the
// GUI thread.

#include "Capture/CaptureContext.h"
#include "Platform/SafeFiles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class HistoryManager : public QObject {
    Q_OBJECT
public:
    // The file name (with extension) for a new capture.
    using FileNamer = std::function<QString(const QString& ext, const QDateTime& date,
                                            const CaptureContext& context, double scale)>;

    static HistoryManager& shared();

    // The History folder.
    const QString& directory() const { return m_directory; }

    // Moves a finished file into the folder under a new name made from the
    // empty context; prunes, and queues the file for indexing with the
    // given context. None when the move fails (the file stays where it was).
    std::optional<QString> storeMovingFile(const QString& source, const QString& ext, const CaptureContext& context);
    // Writes encoded bytes under a new name made from the context and
    // scale; prunes and queues for indexing. None when the write fails;
    // a failed write leaves no file behind.
    std::optional<QString> store(const QByteArray& data, const QString& ext, const CaptureContext& context,
                                 double scale = 1, QString* why = nullptr);

    // The file of a capture to be stored, written off the GUI thread ahead
    // of its name: hidden in the folder until store() gives it its name.
    // Dropped without being stored, it goes.
    class Written {
    public:
        explicit Written(std::unique_ptr<SafeFiles::AtomicFile> file);
        ~Written();
        Written(const Written&) = delete;
        Written& operator=(const Written&) = delete;
        // Adds bytes at the end; any thread, one call at a time.
        void append(QByteArrayView bytes);
        // Ends the writing and starts the disk on what it has not yet
        // taken; false when a write failed. The file is complete for every
        // reader from here on; store() has it flushed to disk once it has
        // its name, without waiting for that.
        bool finish();
        // Why writing failed, in the system's words.
        QString error() const;

    private:
        friend class HistoryManager;
        std::unique_ptr<SafeFiles::AtomicFile> m_file; // none once stored
        qint64 m_written = 0; // bytes appended
        qint64 m_started = 0; // bytes the disk was asked to take so far
        bool m_failed = false;
        bool m_finished = false;
    };
    // A new file to write a capture into; any thread. None when the folder
    // takes no file.
    std::shared_ptr<Written> startWriting() const;
    // store() of a finished Written.
    std::optional<QString> store(Written& written, const QString& ext, const CaptureContext& context,
                                 double scale = 1, QString* why = nullptr);

    // Removes the hidden files of writes that a killed run left unfinished.
    void removeUnfinishedFiles() const;

    // Every non-hidden entry, newest first by creation date.
    QStringList allItems() const;
    // Deletes the oldest captures known to be unkept beyond historyLimit (at
    // least 1), outright (not to the Trash). Captures whose Keep flag is set
    // or unknown (no record, or lost with a damaged index) are never deleted
    // and do not count.
    void pruneIfNeeded();
    // Moves a capture to the Trash and removes its project, companion
    // movies and index record.
    void remove(const QString& path);
    // Moves every capture (kept ones too) to the Trash and empties the index.
    void clearAll();
    // Hands a file of the folder to the index (on a later turn of the event
    // loop) and returns at once.
    void index(const QString& path, const CaptureContext& context);

    // Whether the path names an entry directly in the folder (links on the
    // way resolved), where the capture it is can be written over in place.
    bool holds(const QString& path) const;

    // The first candidate of "name.ext", "name (2).ext", ... that is free.
    QString uniquePath(const QString& fileName) const;
    // Renames without ever replacing an existing entry; false (errno set)
    // when the target exists or the rename fails.
    static bool renameNoReplace(const QString& from, const QString& to);
    // The file's creation time, its modification time on file systems
    // without one, none when neither can be read.
    static std::optional<QDateTime> creationDate(const QString& path);

    static void setFileNamer(FileNamer namer); // an empty function restores the default
    static FileNamer defaultFileNamer();

private:
    HistoryManager();
    std::optional<QString> store(const QString& ext, const CaptureContext& naming, double scale,
                                 const std::function<bool(const QString& target)>& place,
                                 const CaptureContext& context);
    static void moveToTrash(const QString& path);
    // pruneIfNeeded(), counting the file just stored (storedName, not yet
    // in the index) as unkept.
    void prune(const QString& storedName);
    QStringList listItems() const;

    QString m_directory;
    // The last listing, reused while the folder is unchanged (see allItems).
    struct Listing {
        qint64 folderChanged = 0; // the folder's change time, ns
        QStringList items;
    };
    mutable std::mutex m_listingLock;
    mutable std::optional<Listing> m_listing;
};
