#pragma once
// One tile of the history grid: the capture's thumbnail, its file name and,
// while a search runs, an excerpt of its text; marks for the selection, the
// Keep flag and an editable project. The grid paints cells (there is no
// widget per cell); this file holds their drawing, their geometry and the
// per-capture actions of their menu.

#include <QCoroTask>
#include <QImage>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <optional>

class QMenu;
class QPainter;
class QWidget;

namespace HistoryCell {

// The cell decides by the lower-cased extension alone: png, jpg and jpeg
// open in the editor and copy as pictures; mp4 and mov open in the video
// editor; everything else opens in its default application.
bool isEditableImage(const QString& path);
bool opensInVideoEditor(const QString& path);
// Recordings to the grid's kind filter: mp4, mov, m4v and gif.
bool isRecording(const QString& path);

// What a cell shows.
struct State {
    QString path;
    bool selected = false;
    bool kept = false;
    bool editable = false;
    bool hovering = false;
    std::optional<QString> snippet;
    QImage thumbnail; // null: the placeholder symbol
};

// Geometry in device-independent pixels.
inline constexpr double kMinWidth = 190;
inline constexpr double kSpacing = 14;   // between cells, and around the grid
inline constexpr double kPadding = 8;
inline constexpr double kThumbHeight = 124;
double height(bool withSnippet);
QRectF thumbnailRect(const QRectF& cell);
QRectF checkRect(const QRectF& cell);
// The longest side thumbnails are asked for at a cell width, in steps so
// a resize seldom asks again.
int thumbnailPixels(double cellWidth, double dpr);
// A picture far taller than the thumbnail box (a scrolling capture) would
// fit the box as a sliver: the cell shows its top at the box's full width.
// Whether a thumbnail of this size is shown so, and the longest side a
// thumbnail of it needs then to stay sharp (0 when its fit serves).
bool showsTop(const QSizeF& picture, const QSizeF& box);
int topThumbnailPixels(const QSize& thumbnail, double cellWidth, double dpr);

void paint(QPainter& painter, const QRectF& cell, const State& state, const QPalette& palette, bool dark);

// Actions on one capture.
void open(const QString& path);
void openFlattened(const QString& path, bool editable);
void copy(const QString& path);
QCoro::Task<> saveAs(QString path);
void reveal(const QString& path);

// The cell's context menu. The callbacks answer the grid's part.
struct MenuCallbacks {
    std::function<void()> toggleKeep, toggleSelect, remove, projectDiscarded;
};
QMenu* contextMenu(const State& state, const MenuCallbacks& callbacks, QWidget* parent);

} // namespace HistoryCell
