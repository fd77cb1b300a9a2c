#pragma once
// Reads PDF files: how many pages they have and one page as pixels. The
// poppler backend lives beside it. Safe to call from any thread: every call
// opens the file afresh and shares nothing.

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace PdfPages {

// The number of pages; 0 when the file cannot be opened, is not a PDF or
// is locked by a password.
int pageCount(const QString& path);

// Page `page` (1-based; below 1 means 1) drawn over opaque white: its crop
// box, upright after the page's own rotation, at 2 pixels per point
// reduced so that the longer side is at most maxSide pixels; each side is
// truncated to whole pixels. None when the file or the page cannot be read
// or the page comes out smaller than 1 pixel.
std::optional<QImage> render(const QString& path, int page, int maxSide = 4000);
// The pixel size render() gives that page, read without drawing it.
std::optional<QSize> renderedSize(const QString& path, int page, int maxSide = 4000);

} // namespace PdfPages
