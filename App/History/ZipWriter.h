#pragma once
// Writes a ZIP archive of files through libzip with few system calls per
// file, for archives of many small captures: each file is looked up once
// when added and opened only while its bytes are copied (one at a time),
// and the archive goes through one buffered descriptor into a file beside
// the destination, which replaces the destination in one step once the
// archive is complete. On failure nothing is left beside it and the
// destination stays as it was. Blocking: use off the GUI thread.

#include <QString>
#include <functional>
#include <memory>

class ZipWriter {
public:
    // Refuses a folder at the destination (isOpen() is then false).
    explicit ZipWriter(const QString& destination);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool isOpen() const;
    // A folder entry ("name/"); names are stored as UTF-8.
    bool addFolder(const QString& name);
    // Adds a regular file we may read under `name`, its bytes kept as they
    // are (`store`) or deflated; false, and nothing added, for anything else.
    // The file is read by commit().
    bool addFile(const QString& path, const QString& name, bool store);
    // Reads every file, writes the archive and puts it in place of the
    // destination. `progress` hears the fraction done now and then.
    bool commit(const std::function<void(double)>& progress = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};
