// The PDF module: pages read with poppler.

#include "Platform/Engines.h"
#include "Platform/PdfModule.h"

#include <poppler/qt6/poppler-qt6.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

namespace {

std::unique_ptr<Poppler::Document> openDocument(const QString& path) {
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document || document->isLocked()) return nullptr;
    return document;
}

// The page's crop box at 2 pixels per point, fitted within maxSide and
// truncated to whole pixels, with the scale used.
std::optional<std::pair<QSize, double>> pixelSize(const Poppler::Page& page, int maxSide) {
    // The crop box in points, width and height already swapped for pages
    // turned by 90 or 270 degrees.
    const QSizeF points = page.pageSizeF();
    const double longer = std::max(points.width(), points.height());
    if (!(longer > 0)) return std::nullopt;
    const double scale = std::min(double(maxSide) / longer, 2.0);
    const int width = int(std::floor(points.width() * scale));
    const int height = int(std::floor(points.height() * scale));
    if (width < 1 || height < 1) return std::nullopt;
    return std::pair{QSize(width, height), scale};
}

// A page of an open document with the size it renders at.
struct OpenedPage {
    std::unique_ptr<Poppler::Document> document;
    std::unique_ptr<Poppler::Page> page;
    QSize pixels;
    double scale = 1;
};

std::optional<OpenedPage> openPage(const QString& path, int page, int maxSide) {
    OpenedPage opened;
    opened.document = openDocument(path);
    if (!opened.document) return std::nullopt;
    const int index = std::max(page, 1) - 1;
    if (index >= opened.document->numPages()) return std::nullopt;
    opened.page = opened.document->page(index);
    if (!opened.page) return std::nullopt;
    const std::optional<std::pair<QSize, double>> size = pixelSize(*opened.page, maxSide);
    if (!size) return std::nullopt;
    std::tie(opened.pixels, opened.scale) = *size;
    return opened;
}

int pageCount(const QString& path) {
    const std::unique_ptr<Poppler::Document> document = openDocument(path);
    return document ? std::max(document->numPages(), 0) : 0;
}

std::optional<QImage> render(const QString& path, int page, int maxSide) {
    std::optional<OpenedPage> opened = openPage(path, page, maxSide);
    if (!opened) return std::nullopt;
    const std::unique_ptr<Poppler::Document>& document = opened->document;
    const std::unique_ptr<Poppler::Page>& pdfPage = opened->page;
    const double scale = opened->scale;
    const int width = opened->pixels.width(), height = opened->pixels.height();

    document->setPaperColor(Qt::white);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    document->setRenderHint(Poppler::Document::TextHinting);
    const double dpi = 72.0 * scale;
    QImage image = pdfPage->renderToImage(dpi, dpi, 0, 0, width, height);
    if (image.isNull()) return std::nullopt;
    if (image.size() != QSize(width, height)) {
        // The renderer may round up; keep the truncated size.
        QImage exact(width, height, QImage::Format_ARGB32_Premultiplied);
        exact.fill(Qt::white);
        QPainter painter(&exact);
        painter.drawImage(0, 0, image);
        painter.end();
        return exact;
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<QSize> renderedSize(const QString& path, int page, int maxSide) {
    const std::optional<OpenedPage> opened = openPage(path, page, maxSide);
    if (!opened) return std::nullopt;
    return opened->pixels;
}

class PopplerModule final : public PdfModule {
public:
    int pageCount(const QString& path) override { return ::pageCount(path); }
    std::optional<QImage> render(const QString& path, int page, int maxSide) override {
        return ::render(path, page, maxSide);
    }
    std::optional<QSize> renderedSize(const QString& path, int page, int maxSide) override {
        return ::renderedSize(path, page, maxSide);
    }
};

} // namespace

FRAMELUX_MODULE_ENTRY(PopplerModule)
