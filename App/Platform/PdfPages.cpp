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

// The module for a path it may open: poppler opens the path itself, and a
// FIFO would hold it up waiting for a writer. None for anything that is no
// regular file, as for a file that is no PDF.
PdfModule* moduleFor(const QString& path) {
    return SafeFiles::checkRegularFile(path) ? pdfModule() : nullptr;
}

} // namespace

int pageCount(const QString& path) {
    PdfModule* m = moduleFor(path);
    return m ? m->pageCount(path) : 0;
}

std::optional<QImage> render(const QString& path, int page, int maxSide) {
    PdfModule* m = moduleFor(path);
    return m ? m->render(path, page, maxSide) : std::nullopt;
}

std::optional<QSize> renderedSize(const QString& path, int page, int maxSide) {
    PdfModule* m = moduleFor(path);
    return m ? m->renderedSize(path, page, maxSide) : std::nullopt;
}

} // namespace PdfPages
