#pragma once
// The history view's grid: one scroll area that paints the cells in view
// from the scroll offset (no widget per cell, no layout over every item).
// Thumbnails come from the thumbnail store at the cell's size, the cells
// in view first; requests for cells scrolled away are dropped before they
// start.

#include <QHash>
#include <QAbstractScrollArea>
#include <QImage>
#include <QSet>
#include <QTimer>
#include <list>
#include <optional>

class HistoryView;
class ThumbnailStore;
class QPalette;
namespace HistoryCell {
struct State;
}

class HistoryGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    HistoryGrid(HistoryView* view, ThumbnailStore& store);

    // The list or its rows changed: recompute the layout and repaint.
    void contentChanged();
    // Project files and thumbnails may have changed on disk.
    void refreshFiles();
    void queryChanged();
    // The captures' recognised texts changed: excerpts are taken again.
    void textsChanged();

    struct Layout {
        int columns = 1;
        double cellWidth = 0;
        double cellHeight = 0;
        double contentHeight = 0;
    };
    Layout layout() const;
    // The cell's rectangle in content coordinates.
    QRectF cellRect(int index) const { return cellRect(index, layout()); }
    static QRectF cellRect(int index, const Layout& layout);
    // The cell under a viewport point; none between cells.
    std::optional<int> indexAt(const QPoint& viewportPoint) const;
    // Scrolls so the cell is in view.
    void scrollToCell(int index);
    // The indexes painted last, and the thumbnail requests not answered
    // yet: those under way and those the last paint asked for, which go
    // out once the event loop turns.
    QPair<int, int> paintedRange() const { return m_painted; }
    int requestsInFlight() const { return m_inFlight + int(m_wanted.size()); }
    bool editable(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void updateScrollRange();
    void pump();
    void repaintCell(const QString& path);
    void deliverClick();
    // Paints a cell from its tile, painting the tile first when its look
    // is not cached.
    void paintCell(QPainter& p, const QRectF& cell, const HistoryCell::State& state, const QPalette& palette, bool dark);

    HistoryView* m_view;
    ThumbnailStore& m_store;
    int m_hovered = -1;
    QPair<int, int> m_painted{0, -1};
    QHash<QString, int> m_paintedAt;      // the cells painted last, by path
    int m_thumbPixels = 0;
    QStringList m_wanted;                 // thumbnails to ask for, in the order their cells were painted
    QSet<QString> m_wantedSet;
    QSet<QString> m_requested;            // asked and not answered
    QSet<QString> m_failed;               // no thumbnail can be made
    QHash<QString, QImage> m_shown;       // last thumbnails painted (kept until a new one arrives)
    QHash<QString, bool> m_editable;      // project files, read once per refresh
    // Excerpts of the cells' texts: an excerpt follows the query's first
    // word alone, so they stay while later words are typed.
    QHash<QString, std::optional<QString>> m_snippets;
    std::optional<QByteArray> m_snippetWord;
    int m_inFlight = 0;
    // Cells as painted, one picture per capture with the look it shows: a
    // scroll step or a repaint copies them, and only cells that come into
    // view or change are painted again. A cell whose look changes (a new
    // excerpt on each key typed) is painted over its own picture, and
    // pictures dropped for room serve the next cells: fresh memory costs a
    // page fault per page on first touch, more than painting the cell.
    class Tiles {
    public:
        struct Tile {
            QString look; // empty: nothing painted yet; its top left holds the cell
            QImage image;
        };
        explicit Tiles(qsizetype maxBytes) : m_maxBytes(maxBytes) {}
        // The picture for a key, at least `room` pixels tall and exactly as
        // wide, made when missing (then with an empty look); null when it
        // cannot be had.
        Tile* get(const QString& key, const QSize& room);

    private:
        using Order = std::list<std::pair<QString, Tile>>; // most recently used first
        Order m_order;
        QHash<QString, Order::iterator> m_index;
        qsizetype m_bytes = 0;
        qsizetype m_maxBytes;
    };
    Tiles m_tiles;
    // A plain click with nothing selected waits to see whether it becomes
    // a double click (which opens the capture instead).
    QTimer m_clickTimer;
    std::optional<int> m_pendingClick;
};
