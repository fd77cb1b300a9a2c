#pragma once
// The user-defaults store: typed values in a JSON file under the config
// folder, plus an in-memory registration domain that is never written.
// Every read checks the file for outside edits first, so a change made by
// another process or by hand takes effect at the next use. The file is
// written atomically with mode 0600; one that cannot be parsed is copied
// aside before anything replaces it, and one that cannot be read at all (a
// FIFO, a folder) is never waited on: the values held stay in use.

#include <QObject>
#include <QVariant>
#include <QMutex>
#include <QDateTime>
#include <optional>

class QFileSystemWatcher;

class Defaults : public QObject {
    Q_OBJECT
public:
    static Defaults& shared();

    // A store on the given file. The shared store uses Paths::defaultsFile().
    explicit Defaults(QString filePath, QObject* parent = nullptr);
    ~Defaults() override;

    const QString& filePath() const { return m_path; }

    // Adds to the registration domain; user values are never touched.
    void registerDefaults(const QVariantMap& values);

    // The user's value, else the registered one, else an invalid QVariant.
    QVariant object(const QString& key) const;
    bool hasUserValue(const QString& key) const;
    QVariantMap userValues() const;

    // Typed reads with the platform store's conversion rules: numbers and
    // the strings "true"/"yes"/"1" count as Bool; numeric strings as numbers;
    // anything else gives false / 0.
    bool boolean(const QString& key) const;
    qint64 integer(const QString& key) const;
    double real(const QString& key) const;
    // Only when the value is a string.
    std::optional<QString> string(const QString& key) const;
    QString stringOr(const QString& key, const QString& fallback) const;
    QStringList stringList(const QString& key) const;
    // Whether a stored value is one of the number types (not a numeric string).
    static bool isNumber(const QVariant& v);

    // Each change is written at once. When the file cannot be written the
    // value still holds for this run: the system's reason ("Is a
    // directory"), also told by notStored().
    std::optional<QString> set(const QString& key, const QVariant& value);
    std::optional<QString> remove(const QString& key);
    // Sets every value in one write, or none: when the file cannot be
    // written nothing changes, and the reason is returned.
    std::optional<QString> setAll(const QVariantMap& values);

    // Writes pending values now (they are written at once anyway).
    std::optional<QString> flush();

    // When the settings file could not be read, its text was copied aside
    // and every setting reads as its default: the copy's path, once (empty
    // afterwards, and when nothing happened).
    QString takeDamagedCopy();

signals:
    // key is empty when the file changed from outside.
    void changed(const QString& key);
    // The settings file could not be read (copyPath as above); emitted on
    // a later turn of the event loop.
    void settingsReset(const QString& copyPath);
    // A change made by set() or remove() holds for this run but could not
    // be written: the system's reason.
    void notStored(const QString& reason);

private:
    void reloadIfChangedLocked() const;
    std::optional<QString> writeLocked();
    void onFileEvent();

    QString m_path;
    mutable QRecursiveMutex m_mutex;
    mutable QVariantMap m_user;
    QVariantMap m_registered;
    mutable qint64 m_seenSize = -1;
    mutable QDateTime m_seenTime;
    mutable quint64 m_seenInode = 0;
    mutable QString m_damagedCopy;
    QFileSystemWatcher* m_watcher = nullptr;
};
