#pragma once
// Prints a picture at the full printable width of the page, splitting a
// tall one (a scrolling capture) into consecutive strips, one printable
// height each, from the top; the last strip sits at the top of its sheet.
// Each job gets its own printer set up from the shared print settings, so
// what is changed in the print dialog applies to that job only.

#include <QCoroTask>
#include <QImage>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

class QPrinter;

namespace ImagePrinter {

struct Layout {
    double scale = 0;        // points per image pixel
    double pageWidth = 0;    // printable width, points
    double pageHeight = 0;   // printable height, points
    double height = 0;       // the picture's height at that width, points
    int pages = 0;
    // Page i (from 0): its strip of the scaled picture, in points from its top.
    QRectF strip(int page) const;
};

// How a picture of imageSize pixels goes on pages whose printable area is
// printable (points). None when there is nothing to print: an empty
// picture, or a printable area of 1 point or less either way.
std::optional<Layout> layout(QSize imageSize, QSizeF printable);

// Shows the print dialog and prints; returns when the job was handed to
// the printer or cancelled. A null or empty picture prints nothing and
// shows no dialog. The pages are painted off the GUI thread.
QCoro::Task<> print(QImage image, QString jobName);

// Paints the pages of a picture on a printer whose dialog was accepted
// (any thread). False when there was nothing to print or painting failed.
bool paint(QPrinter& printer, const QImage& image);

// The page layout of the shared print settings every job starts from.
QPageLayout sharedPageLayout();

} // namespace ImagePrinter
