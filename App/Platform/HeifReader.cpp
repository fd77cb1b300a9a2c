#include "Platform/HeifReader.h"

#include "Platform/Engines.h"
#include "Platform/HeifModule.h"
#include "Platform/SafeFiles.h"

namespace {

// None when the module cannot be loaded (the loader says why in the log):
// then no HEIC file can be read or written.
HeifModule* heifModule() {
    return Engines::find<HeifModule>(Engines::Module::heif);
}

} // namespace

namespace HeifReader {

bool looksLikeHeif(const QString& path) {
    SafeFiles::RegularFile f(path);
    if (!f.openForReading()) return false;
    const QByteArray head = f.read(12);
    // Every HEIF file starts with its "ftyp" box: anything else is not one,
    // and is told without loading the module.
    if (head.size() < 12 || head.mid(4, 4) != "ftyp") return false;
    HeifModule* m = heifModule();
    return m && m->supportedHead(head);
}

// libheif opens a file by its name: it is handed the regular file opened
// here, never the path, where a FIFO would hold it up waiting for a writer.
std::optional<QSize> size(const QString& path) {
    const SafeFiles::OpenedFile file(path);
    if (!file.isOpen()) return std::nullopt;
    HeifModule* m = heifModule();
    return m ? m->size(file.nameString()) : std::nullopt;
}

QImage read(const QString& path, QSize maxSize, qint64 maxDecodedBytes) {
    const SafeFiles::OpenedFile file(path);
    if (!file.isOpen()) return {};
    HeifModule* m = heifModule();
    return m ? m->read(file.nameString(), maxSize, maxDecodedBytes) : QImage();
}

} // namespace HeifReader

namespace HeifWriter {

bool available() {
    HeifModule* m = heifModule();
    return m && m->canEncode();
}

std::optional<QByteArray> encode(const QImage& pixels, int quality, const QByteArray& icc) {
    HeifModule* m = heifModule();
    return m ? m->encode(pixels, quality, icc) : std::nullopt;
}

} // namespace HeifWriter
