#include "History/ZipWriter.h"

#include "Platform/SafeFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The archive is written in pieces of this size; libzip hands over 8 KiB
// at a time and goes back to fill in each entry's header.
constexpr size_t kWriteBuffer = size_t(1) << 20;
// Files are read in pieces of up to this size (one read for a small file).
constexpr size_t kReadAhead = size_t(256) << 10;

bool writeAll(int fd, const char* bytes, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= size_t(n);
        at += n;
    }
    return true;
}

// A libzip source made of callbacks: the commands every source answers
// alike (its error, its end) here, the rest by handle().
class Source {
public:
    virtual ~Source() { zip_error_fini(&m_error); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    // For zip_source_function: `self` is a Source*.
    static zip_int64_t call(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* source = static_cast<Source*>(self);
        switch (cmd) {
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source->m_error, data, len);
        case ZIP_SOURCE_FREE:
            delete source;
            return 0;
        default:
            return source->handle(data, len, cmd);
        }
    }

protected:
    Source() { zip_error_init(&m_error); }
    virtual zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) = 0;
    zip_int64_t fail(int code, int sysErr) {
        zip_error_set(&m_error, code, sysErr);
        return -1;
    }
    zip_error_t m_error;
};

// The archive's own file, as a libzip source: a new file beside the
// destination, written through a buffer (a header filled in while still in
// the buffer costs no system call) and renamed over the destination when
// libzip commits it. It never exists before that, so libzip starts afresh.
class ArchiveFile final : public Source {
public:
    ArchiveFile(const QString& destination, bool* committed)
        : m_destination(destination), m_buffer(new char[kWriteBuffer]), m_committed(committed) {}
    ~ArchiveFile() override { discard(); }

private:
    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) override {
        switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT:
        case ZIP_SOURCE_OPEN:
            // Nothing to read: the archive is always made anew.
            return fail(ZIP_ER_READ, ENOENT);
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_SEEK:
        case ZIP_SOURCE_TELL:
            return fail(ZIP_ER_OPNOTSUPP, 0);
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_REMOVE: // an empty archive: the destination stays as it was
            return 0;
        case ZIP_SOURCE_BEGIN_WRITE:
            // The archive is written under a temporary name beside the
            // destination (SafeFiles::AtomicFile) and takes its name once
            // complete; a file it replaces keeps its mode.
            m_file = std::make_unique<SafeFiles::AtomicFile>(
                m_destination, SafeFiles::WriteOptions{SafeFiles::Access::asReplaced, SafeFiles::Flush::no, true});
            if (!m_file->open()) {
                const int err = m_file->error();
                m_file.reset();
                return fail(ZIP_ER_TMPOPEN, err);
            }
            m_fd = m_file->handle();
            m_position = m_end = m_bufferAt = 0;
            m_filled = 0;
            return 0;
        case ZIP_SOURCE_WRITE:
            return put(static_cast<const char*>(data), len) ? zip_int64_t(len) : fail(ZIP_ER_WRITE, errno);
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t to = zip_source_seek_compute_offset(m_position, m_end, data, len, &m_error);
            if (to < 0) return -1;
            m_position = zip_uint64_t(to);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return zip_int64_t(m_position);
        case ZIP_SOURCE_COMMIT_WRITE: {
            if (!m_file || !flush()) {
                const int err = errno;
                discard();
                return fail(ZIP_ER_WRITE, err);
            }
            if (!m_file->commit()) {
                const int err = m_file->error();
                discard();
                return fail(ZIP_ER_RENAME, err);
            }
            m_file.reset();
            m_fd = -1;
            *m_committed = true;
            return 0;
        }
        case ZIP_SOURCE_ROLLBACK_WRITE:
            discard();
            return 0;
        default:
            return fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

    bool put(const char* bytes, zip_uint64_t size) {
        if (m_position < m_bufferAt || m_position > m_bufferAt + m_filled ||
            m_position - m_bufferAt + size > kWriteBuffer) {
            if (!flush()) return false;
            m_bufferAt = m_position;
        }
        if (size >= kWriteBuffer) { // the buffer is empty here
            if (!writeAll(m_fd, bytes, size, off_t(m_position))) return false;
            m_position += size;
            m_bufferAt = m_position;
        } else {
            const size_t at = size_t(m_position - m_bufferAt);
            std::memcpy(m_buffer.get() + at, bytes, size);
            m_filled = std::max(m_filled, at + size_t(size));
            m_position += size;
        }
        m_end = std::max(m_end, m_position);
        return true;
    }

    bool flush() {
        if (m_filled == 0) return true;
        if (!writeAll(m_fd, m_buffer.get(), m_filled, off_t(m_bufferAt))) return false;
        m_bufferAt += m_filled;
        m_filled = 0;
        return true;
    }

    // Gives up the file beside the destination, if any.
    void discard() {
        m_fd = -1;
        m_file.reset(); // its temporary file goes with it
    }

    const QString m_destination;
    std::unique_ptr<SafeFiles::AtomicFile> m_file;
    std::unique_ptr<char[]> m_buffer;
    size_t m_filled = 0;          // bytes in the buffer
    zip_uint64_t m_bufferAt = 0;  // where the buffer goes in the file
    zip_uint64_t m_position = 0;  // libzip's write position
    zip_uint64_t m_end = 0;       // the archive's length so far
    int m_fd = -1; // m_file's
    bool* m_committed;
};

// One file to archive, as a libzip source: looked up when added (size,
// time, mode), opened only while libzip copies it, closed right after.
class EntryFile final : public Source {
public:
    EntryFile(QByteArray path, const struct stat& st, std::vector<char>* readAhead)
        : m_path(std::move(path)), m_size(zip_uint64_t(st.st_size)), m_mtime(st.st_mtime), m_mode(st.st_mode),
          m_readAhead(readAhead) {}
    ~EntryFile() override {
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) override {
        switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
                                                  ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
        case ZIP_SOURCE_OPEN: {
            // A FIFO put in its place meanwhile never waits.
            SafeFiles::Refusal refusal;
            m_fd = SafeFiles::openRegularFile(QFile::decodeName(m_path), &refusal);
            if (m_fd < 0) return fail(ZIP_ER_OPEN, refusal.error ? refusal.error : EINVAL);
            struct stat st {};
            if (::fstat(m_fd, &st) != 0) {
                const int err = errno;
                ::close(std::exchange(m_fd, -1));
                return fail(ZIP_ER_OPEN, err);
            }
            m_size = m_left = zip_uint64_t(st.st_size); // what is there now is what goes in
            m_mtime = st.st_mtime;
            m_aheadAt = m_aheadEnd = 0;
            return 0;
        }
        case ZIP_SOURCE_READ:
            return read(static_cast<char*>(data), len);
        case ZIP_SOURCE_CLOSE:
            if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &m_error);
            if (!st) return -1;
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            st->size = m_size;
            st->mtime = m_mtime;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
            auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &m_error);
            if (!attributes) return -1;
            // Unix mode bits, and the read-only flag for other systems.
            attributes->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
            attributes->host_system = ZIP_OPSYS_UNIX;
            attributes->external_file_attributes = (zip_uint32_t(m_mode) << 16) | ((m_mode & S_IWUSR) ? 0 : 1);
            return sizeof(zip_file_attributes_t);
        }
        default:
            return fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

    zip_int64_t readSome(char* into, size_t size) {
        for (;;) {
            const ssize_t n = ::read(m_fd, into, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(ZIP_ER_READ, errno);
            if (n == 0) return fail(ZIP_ER_READ, EIO); // cut short while being archived
            m_left -= zip_uint64_t(n);
            return n;
        }
    }

    // Up to `size` bytes; no system call at all once the size found on
    // opening is read.
    zip_int64_t read(char* into, zip_uint64_t size) {
        if (m_aheadAt == m_aheadEnd) {
            if (m_left == 0) return 0;
            if (size >= m_left || size >= m_readAhead->size()) return readSome(into, size_t(std::min(size, m_left)));
            const zip_int64_t n = readSome(m_readAhead->data(), size_t(std::min<zip_uint64_t>(m_readAhead->size(), m_left)));
            if (n < 0) return n;
            m_aheadAt = 0;
            m_aheadEnd = size_t(n);
        }
        const size_t n = std::min(size_t(size), m_aheadEnd - m_aheadAt);
        std::memcpy(into, m_readAhead->data() + m_aheadAt, n);
        m_aheadAt += n;
        return zip_int64_t(n);
    }

    const QByteArray m_path;
    zip_uint64_t m_size;
    time_t m_mtime;
    mode_t m_mode;
    std::vector<char>* m_readAhead; // shared: libzip reads one file at a time
    size_t m_aheadAt = 0, m_aheadEnd = 0;
    zip_uint64_t m_left = 0;
    int m_fd = -1;
};

} // namespace

struct ZipWriter::Private {
    zip_t* archive = nullptr;
    bool committed = false; // set by the archive's file once it replaced the destination
    std::vector<char> readAhead = std::vector<char>(kReadAhead);
};

ZipWriter::ZipWriter(const QString& destination) : d(std::make_unique<Private>()) {
    struct stat st {};
    if (destination.isEmpty() || (::stat(QFile::encodeName(destination).constData(), &st) == 0 && S_ISDIR(st.st_mode)))
        return;
    zip_error_t error;
    zip_error_init(&error);
    auto* file = new ArchiveFile(destination, &d->committed);
    zip_source_t* source = zip_source_function_create(&Source::call, static_cast<Source*>(file), &error);
    if (!source) {
        delete file;
    } else if (zip_t* archive = zip_open_from_source(source, ZIP_CREATE, &error)) {
        d->archive = archive;
    } else {
        zip_source_free(source);
    }
    zip_error_fini(&error);
}

ZipWriter::~ZipWriter() {
    if (d->archive) zip_discard(d->archive);
}

bool ZipWriter::isOpen() const { return d->archive; }

bool ZipWriter::addFolder(const QString& name) {
    return d->archive && zip_dir_add(d->archive, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8) >= 0;
}

bool ZipWriter::addFile(const QString& path, const QString& name, bool store) {
    if (!d->archive) return false;
    QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    if (::stat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(encoded.constData(), R_OK) != 0)
        return false;
    auto* entry = new EntryFile(std::move(encoded), st, &d->readAhead);
    zip_source_t* source = zip_source_function(d->archive, &Source::call, static_cast<Source*>(entry));
    if (!source) {
        delete entry;
        return false;
    }
    const zip_int64_t at = zip_file_add(d->archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (at < 0) {
        zip_source_free(source);
        return false;
    }
    if (store) zip_set_file_compression(d->archive, zip_uint64_t(at), ZIP_CM_STORE, 0);
    return true;
}

bool ZipWriter::commit(const std::function<void(double)>& progress) {
    if (!d->archive) return false;
    if (progress)
        zip_register_progress_callback_with_state(
            d->archive, 0.02,
            [](zip_t*, double fraction, void* ud) { (*static_cast<const std::function<void(double)>*>(ud))(fraction); },
            nullptr, const_cast<std::function<void(double)>*>(&progress));
    if (zip_close(d->archive) != 0) return false; // rolled back: nothing left beside the destination
    d->archive = nullptr;                         // closed and freed, the file with it
    return d->committed;
}
