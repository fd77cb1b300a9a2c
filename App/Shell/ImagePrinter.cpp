#include "Shell/ImagePrinter.h"

#include "Platform/PrintDialog.h"
#include "Platform/Task.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <cmath>
#include <memory>

namespace ImagePrinter {

QRectF Layout::strip(int page) const {
    const double y = pageHeight * page;
    return QRectF(0, y, pageWidth, std::max(0.0, std::min(pageHeight, height - y)));
}

std::optional<Layout> layout(QSize imageSize, QSizeF printable) {
    // A zero-size picture has no scale: nothing to print.
    if (imageSize.width() <= 0 || imageSize.height() <= 0) return std::nullopt;
    if (!(printable.width() > 1) || !(printable.height() > 1)) return std::nullopt;
    Layout l;
    l.pageWidth = printable.width();
    l.pageHeight = std::max(printable.height(), 1.0);
    l.scale = l.pageWidth / imageSize.width();
    l.height = l.scale * imageSize.height();
    // A hair of tolerance: exactly two printable heights is two pages.
    l.pages = std::max(1, int(std::ceil(l.height / l.pageHeight - 1e-9)));
    return l;
}

namespace {

// The shared print settings.
QPrinter& sharedPrinter() {
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution); // kept for the life of the process
    return *printer;
}

// A fresh printer with the shared settings.
std::shared_ptr<QPrinter> jobPrinter() {
    const QPrinter& shared = sharedPrinter();
    auto p = std::make_shared<QPrinter>(QPrinter::HighResolution);
    if (!shared.printerName().isEmpty()) p->setPrinterName(shared.printerName());
    p->setOutputFormat(shared.outputFormat());
    if (!shared.outputFileName().isEmpty()) p->setOutputFileName(shared.outputFileName());
    p->setPageLayout(shared.pageLayout());
    p->setColorMode(shared.colorMode());
    p->setDuplex(shared.duplex());
    p->setCopyCount(shared.copyCount());
    p->setFullPage(false); // printable area only
    return p;
}

} // namespace

QPageLayout sharedPageLayout() { return sharedPrinter().pageLayout(); }

bool paint(QPrinter& printer, const QImage& image) {
    if (image.isNull()) return false;
    const QRectF printable = printer.pageLayout().paintRect(QPageLayout::Point);
    const auto l = layout(image.size(), printable.size());
    if (!l) return false;
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    // Work in points from the printable area's top-left corner.
    const double toDevice = printer.resolution() / 72.0;
    painter.scale(toDevice, toDevice);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage picture = image.format() == QImage::Format_RGB32 ? image
                                                                  : image.convertToFormat(QImage::Format_ARGB32);
    for (int page = 0; page < l->pages; ++page) {
        if (page > 0 && !printer.newPage()) return false;
        const QRectF strip = l->strip(page);
        const QRectF onPage(0, 0, strip.width(), strip.height());
        painter.fillRect(onPage, Qt::white);
        // Whole pixel rows that cover the strip, placed so the strip lands
        // at the top of the sheet; the clip cuts the overhang.
        const int r0 = std::max(0, int(std::floor(strip.top() / l->scale)));
        const int r1 = std::min(picture.height(), int(std::ceil(strip.bottom() / l->scale)));
        if (r1 <= r0) continue;
        painter.save();
        painter.setClipRect(onPage);
        const QRectF target(0, r0 * l->scale - strip.top(), l->pageWidth, (r1 - r0) * l->scale);
        painter.drawImage(target, picture.copy(0, r0, picture.width(), r1 - r0));
        painter.restore();
    }
    return painter.end();
}

QCoro::Task<> print(QImage image, QString jobName) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) co_return;
    std::shared_ptr<QPrinter> printer = jobPrinter();
    printer->setDocName(jobName); // the job's title
    PrintDialogPresenter& dialog = PrintDialogPresenter::current();
    const bool accepted = co_await dialog.present(*printer);
    if (!accepted) co_return;
    // Named locals: g++ 12 may destroy temporaries of a co_await expression twice.
    auto job = [printer, image] { return paint(*printer, image); };
    QCoro::Task<bool> painting = runBlocking(std::move(job));
    const bool printed = co_await painting;
    if (!printed) qWarning("Framelux: nothing was printed for %s", qPrintable(jobName));
}

} // namespace ImagePrinter
