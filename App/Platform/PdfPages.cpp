#include "Platform/PdfPages.h"

#include "Platform/Engines.h"
#include "Platform/PdfModule.h"

namespace PdfPages {

namespace {

// None when the module cannot be loaded (the loader says why in the log):
// then no PDF can be read, as with a file that is not one.
PdfModule* pdfModule() {
    return Engines::find<PdfModule>(Engines::Module::pdf);
}

} // namespace

int pageCount(const QString& path) {
    PdfModule* m = pdfModule();
    return m ? m->pageCount(path) : 0;
}

std::optional<QImage> render(const QString& path, int page, int maxSide) {
    PdfModule* m = pdfModule();
    return m ? m->render(path, page, maxSide) : std::nullopt;
}

std::optional<QSize> renderedSize(const QString& path, int page, int maxSide) {
    PdfModule* m = pdfModule();
    return m ? m->renderedSize(path, page, maxSide) : std::nullopt;
}

} // namespace PdfPages
