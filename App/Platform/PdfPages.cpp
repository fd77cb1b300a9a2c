#include "Platform/PdfPages.h"

#include "Platform/Engines.h"
#include "Platform/PdfModule.h"
#include "Platform/SafeFiles.h"

namespace PdfPages {

namespace {

// None when the module cannot be loaded (the loader says why in the log):
// then no PDF can be read, as with a file that is not one.
PdfModule* pdfModule() {
    return Engines::find<PdfModule>(Engines::Module::pdf);
}

// Poppler opens a file by its name: it is handed the regular file opened
// here, never the path, where a FIFO would hold it up waiting for a writer.
// Anything that is no regular file reads as a file that is no PDF.
template <typename Result, typename Read>
Result readPdf(const QString& path, Result none, Read read) {
    const SafeFiles::OpenedFile file(path);
    if (!file.isOpen()) return none;
    PdfModule* m = pdfModule();
    return m ? read(*m, file.nameString()) : none;
}

} // namespace

int pageCount(const QString& path) {
    return readPdf(path, 0, [](PdfModule& m, const QString& name) { return m.pageCount(name); });
}

std::optional<QImage> render(const QString& path, int page, int maxSide) {
    return readPdf(path, std::optional<QImage>(),
                   [&](PdfModule& m, const QString& name) { return m.render(name, page, maxSide); });
}

std::optional<QSize> renderedSize(const QString& path, int page, int maxSide) {
    return readPdf(path, std::optional<QSize>(),
                   [&](PdfModule& m, const QString& name) { return m.renderedSize(name, page, maxSide); });
}

} // namespace PdfPages
