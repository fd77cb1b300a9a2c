#pragma once
// Careful file handling for the files that hold the user's data and for
// paths that come from outside (links, file hand-offs, the clipboard,
// agents): private atomic writes, copies of damaged files kept aside, and
// opening only regular files, without ever blocking on a FIFO or device.

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <limits>
#include <optional>
#include <sys/types.h>

namespace SafeFiles {

// Who may read a file written for the user.
enum class Access {
    user,       // as the user's umask gives any new file (a place they chose)
    owner,      // 0600: Framelux's own folders
    asReplaced, // the mode of the file it replaces; a new file the user's umask
};

// Whether the finished file is flushed to the disk before it takes its
// name. Without it a power cut soon after can leave the file empty (never
// half-written); exports of many files skip it, as `cp` does.
enum class Flush { toDisk, no };

struct WriteOptions {
    Access access = Access::user;
    Flush flush = Flush::toDisk;
    // False: the file never replaces one that has the name by then (the
    // write fails with "File exists").
    bool replace = true;
    // Whether a missing folder is made (as `mkdir -p`), or the write fails.
    bool makeFolder = false;
};

// The one way Framelux writes a file for the user: the bytes go to a hidden
// temporary file beside the destination (".framelux-part-XXXXXX") that takes
// the destination's name only once complete, so the file is there whole or
// not at all. A write killed half-way leaves only the temporary file, which
// the next write into the folder (or the next launch) removes. Failures
// keep the system's reason ("No space left on device").
class AtomicFile {
public:
    explicit AtomicFile(QString destination, WriteOptions options = {});
    ~AtomicFile(); // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool open();
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Completes the file and gives it the destination's name.
    bool commit();
    // The same under another name in the destination's folder (with
    // replace false, the caller can try the next free name on "File
    // exists"); the temporary file stays for another try when it fails.
    bool commitAs(const QString& destination);
    void discard();
    // Writes out what is buffered, leaving the file open.
    bool flush();
    // The temporary file's descriptor while open (writes go through write()).
    int handle() const { return m_fd; }

    bool isOpen() const { return m_fd >= 0; }
    QString destination() const { return m_destination; }
    QString temporaryPath() const { return m_temp; }
    int error() const { return m_errno; }
    // The system's words for the last failure.
    QString errorString() const;

private:
    bool fail(int err);
    bool flushBuffer();
    bool finishWriting();

    QString m_destination, m_temp;
    WriteOptions m_options;
    int m_fd = -1;
    int m_errno = 0;
    bool m_finished = false;
    QByteArray m_buffer;
};

// An AtomicFile as a device, for writers that take one (PDF).
class AtomicDevice : public QIODevice {
public:
    explicit AtomicDevice(QString destination, WriteOptions options = {}) : m_file(std::move(destination), options) {}
    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }
    // Completes the file under its name; false (errorString()) when not.
    bool commit();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    AtomicFile m_file;
};

// Whole files through AtomicFile; the reason when they failed.
std::optional<QString> writeFile(const QString& path, const QByteArray& bytes, WriteOptions options = {});
std::optional<QString> copyFile(const QString& source, const QString& destination, WriteOptions options = {});

// A new file in folder under fileName, else the first free "name (n).ext"
// (n from 2), never replacing a file that appears meanwhile. The folder is
// made when missing.
struct NewFile {
    QString path;  // set when written
    QString error; // else why not
};
NewFile writeNewFile(const QString& folder, const QString& fileName, const QByteArray& bytes, Access access = Access::user);
NewFile copyNewFile(const QString& source, const QString& folder, const QString& fileName, Access access = Access::user);

// Gives an open file written in full the first free of fileName, "name
// (2).ext", ... in folder (opened with replace false there).
NewFile publishUnderFreeName(AtomicFile& file, const QString& folder, const QString& fileName);

// "name (n).ext"
QString numberedName(const QString& fileName, int n);

// Whether a file name is one of AtomicFile's temporary files.
bool isTemporaryName(const QString& fileName);
// Removes the temporary files of writes that were killed in folder: only
// AtomicFile's names, regular files of ours that no write holds. How many.
int removeLeftovers(const QString& folder);

// Renames without replacing what has the name (fails with EEXIST).
bool renameNoReplace(const QString& from, const QString& to);

// The system's words for an errno value ("No space left on device").
QString reason(int err);

// Replaces the file atomically (through AtomicFile, synced) with mode 0600,
// creating its folder when needed.
// The umask new files for the user take. A process's umask is shared by
// its threads, and libraries set it for a moment (the sound server's client
// makes its folder under umask 077 while it connects), so the app tells it
// here once at launch, before any other thread starts. None: the process's
// umask is read at each write.
void setUserUmask(std::optional<mode_t> mask);
std::optional<mode_t> userUmask();

bool writePrivately(const QString& path, const QByteArray& bytes);

// Replaces the file a path names atomically, for files that other programs
// own: through symbolic links (which stay links), written beside the final
// target and renamed over it, keeping the target's mode; a new file gets
// `newFile` (private unless the user chose the place). Creates the folder
// when needed. The reason when it failed.
std::optional<QString> replaceInPlace(const QString& path, const QByteArray& bytes, Access newFile = Access::owner);

// A free name beside the file for a copy of its damaged contents:
// "<dir>/<base>.damaged-<yyyyMMdd-HHmmss>.<ext>", then " (2)", " (3)", ...
QString damagedCopyPath(const QString& path);
// Writes the bytes to a new file at damagedCopyPath() (mode 0600, never
// replacing an existing file). The copy's path, empty when it failed.
QString keepDamagedCopy(const QString& path, const QByteArray& bytes);

// Reading files that anything may have been put in place of: a FIFO or a
// device never holds a reader up waiting for a writer, and only a regular
// file is read. Every reader of a path goes through openRegularFile() or
// what is built on it (the reading half is compiled into the engine modules
// too: Platform/SafeFilesRead.cpp).

// Why a path was refused.
struct Refusal {
    QString reason; // one plain sentence
    int error = 0;  // the system's reason (errno) it could not be read; 0 when it is no regular file
};

// Whether a symbolic link at the path is followed, or refused (ELOOP).
enum class Links { follow, refuse };

// No bound on what readRegularFile() reads.
inline constexpr qint64 kAnySize = std::numeric_limits<qint64>::max();

// Opens for reading without blocking (O_NONBLOCK, so a FIFO or a device
// never waits for a writer; O_CLOEXEC) and accepts only a regular file. The
// descriptor, back in blocking mode, for the caller to close; -1 when
// refused. Blocking on slow disks: call off the GUI thread.
int openRegularFile(const QString& path, Refusal* refusal = nullptr, Links links = Links::follow);

// A regular file opened as openRegularFile() opens it, for readers that
// take a device (QImageReader, QTextStream). It keeps the path as its name,
// so that readers choosing a format by the suffix choose as for the path.
class RegularFile : public QFile {
public:
    explicit RegularFile(QString path, Links links = Links::follow);
    // False, with refusal(), when the path is no regular file that opens.
    bool openForReading();
    const Refusal& refusal() const { return m_refusal; }
    QString fileName() const override { return m_path; }

private:
    QString m_path;
    Links m_links;
    Refusal m_refusal;
};

// The whole file, at most maxBytes of it.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, Refusal* refusal = nullptr,
                                          Links links = Links::follow);
// The same check without reading: true for a regular file we can open.
bool checkRegularFile(const QString& path, Refusal* refusal = nullptr);

// A regular file opened once, as openRegularFile() opens it, for a library
// that opens files by their name itself (the media demuxer, libheif,
// poppler): the library is given name(), which opens this very file again
// through the descriptor, whatever has been put at the path since (a FIFO
// swapped in after a check would hold the library up waiting for a
// writer). The descriptor closes with the object.
class OpenedFile {
public:
    OpenedFile() = default;
    explicit OpenedFile(const QString& path, Links links = Links::follow);
    ~OpenedFile();
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Why the path was refused, when it was.
    const Refusal& refusal() const { return m_refusal; }
    // "/proc/self/fd/N" as the system takes it; empty when refused.
    const QByteArray& name() const { return m_name; }
    // The same for libraries that take a QString.
    QString nameString() const { return QFile::decodeName(m_name); }

private:
    int m_fd = -1;
    QByteArray m_name;
    Refusal m_refusal;
};

} // namespace SafeFiles
