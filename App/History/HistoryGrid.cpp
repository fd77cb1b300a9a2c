#include "History/HistoryGrid.h"

#include "Editor/ProjectStore.h"
#include "History/HistoryCell.h"
#include "History/HistoryIndex.h"
#include "History/HistorySearch.h"
#include "History/HistoryView.h"
#include "Main/Brand.h"
#include "Main/ThumbnailStore.h"
#include "Platform/SystemSymbols.h"
#include "Platform/Task.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>
#include <cmath>

namespace {

constexpr int kMaxInFlight = 6;
constexpr qsizetype kTileCacheBytes = 24 * 1024 * 1024;

// The keys held now; with the click's own, so a key let go while the click
// waited in the queue still counts.
HistoryView::Modifiers currentModifiers(Qt::KeyboardModifiers clicked = {}) {
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers() | clicked;
    return {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::ShiftModifier)};
}

} // namespace

HistoryGrid::HistoryGrid(HistoryView* view, ThumbnailStore& store)
    : QAbstractScrollArea(view), m_view(view), m_store(store), m_tiles(kTileCacheBytes) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // Paints every pixel: a scroll moves what is on screen and paints only
    // the strip that comes into view.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(40);
    m_clickTimer.setSingleShot(true);
    connect(&m_clickTimer, &QTimer::timeout, this, &HistoryGrid::deliverClick);
}

HistoryGrid::Layout HistoryGrid::layout() const {
    Layout l;
    const double width = viewport()->width();
    const double inner = std::max(0.0, width - 2 * HistoryCell::kSpacing);
    l.columns = std::max(1, int((inner + HistoryCell::kSpacing) / (HistoryCell::kMinWidth + HistoryCell::kSpacing)));
    // Whole pixels, so that every cell's picture starts on a pixel and one
    // picture serves a cell in any column.
    l.cellWidth = std::max(HistoryCell::kMinWidth / 2,
                           std::floor((inner - HistoryCell::kSpacing * (l.columns - 1)) / l.columns));
    l.cellHeight = HistoryCell::height(!m_view->query().trimmed().isEmpty());
    const int count = int(m_view->visible().size());
    const int rows = (count + l.columns - 1) / l.columns;
    l.contentHeight = rows == 0 ? 0 : 2 * HistoryCell::kSpacing + rows * l.cellHeight + (rows - 1) * HistoryCell::kSpacing;
    return l;
}

QRectF HistoryGrid::cellRect(int index, const Layout& l) {
    const int row = index / l.columns, column = index % l.columns;
    return QRectF(HistoryCell::kSpacing + column * (l.cellWidth + HistoryCell::kSpacing),
                  HistoryCell::kSpacing + row * (l.cellHeight + HistoryCell::kSpacing), l.cellWidth, l.cellHeight);
}

std::optional<int> HistoryGrid::indexAt(const QPoint& p) const {
    const Layout l = layout();
    const double x = p.x() - HistoryCell::kSpacing;
    const double y = p.y() + verticalScrollBar()->value() - HistoryCell::kSpacing;
    if (x < 0 || y < 0) return std::nullopt;
    const int column = int(x / (l.cellWidth + HistoryCell::kSpacing));
    const int row = int(y / (l.cellHeight + HistoryCell::kSpacing));
    if (column >= l.columns || x - column * (l.cellWidth + HistoryCell::kSpacing) > l.cellWidth) return std::nullopt;
    if (y - row * (l.cellHeight + HistoryCell::kSpacing) > l.cellHeight) return std::nullopt;
    const int index = row * l.columns + column;
    if (index >= m_view->visible().size()) return std::nullopt;
    return index;
}

void HistoryGrid::scrollToCell(int index) {
    const QRectF r = cellRect(index);
    QScrollBar* bar = verticalScrollBar();
    if (r.top() < bar->value()) bar->setValue(int(r.top() - HistoryCell::kSpacing));
    else if (r.bottom() > bar->value() + viewport()->height())
        bar->setValue(int(r.bottom() + HistoryCell::kSpacing - viewport()->height()));
}

void HistoryGrid::contentChanged() {
    m_hovered = -1;
    updateScrollRange();
    viewport()->update();
}

void HistoryGrid::refreshFiles() {
    m_editable.clear();
    m_failed.clear();
    viewport()->update();
}

void HistoryGrid::queryChanged() {
    const QList<QByteArray> words = HistorySearch::words(m_view->query());
    const QByteArray first = words.isEmpty() ? QByteArray() : words.first();
    if (first != m_snippetWord) {
        m_snippets.clear();
        m_snippetWord = first;
    }
    contentChanged();
}

void HistoryGrid::textsChanged() {
    m_snippets.clear();
    m_snippetWord.reset();
    queryChanged();
}

bool HistoryGrid::editable(const QString& path) {
    auto it = m_editable.find(path);
    if (it == m_editable.end()) it = m_editable.insert(path, ProjectStore::hasProject(path));
    return *it;
}

void HistoryGrid::updateScrollRange() {
    const Layout l = layout();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, int(std::ceil(l.contentHeight)) - viewport()->height()));
}

void HistoryGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void HistoryGrid::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

void HistoryGrid::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const bool dark = Brand::isDark();
    const QPalette pal = HistoryView::themePalette(dark);
    p.fillRect(event->rect(), pal.color(QPalette::Window));
    const HistoryView::Visible& visible = m_view->visible();
    const int offset = verticalScrollBar()->value();

    // "No matches" when a search or filter hides every capture.
    if (visible.isEmpty() && !m_view->items().isEmpty()) {
        m_painted = {0, -1};
        m_paintedAt.clear();
        const double w = viewport()->width();
        double y = 60;
        const QImage glass = SystemSymbols::tinted(QStringLiteral("magnifyingglass"), 36, Brand::secondary(dark),
                                                   devicePixelRatioF());
        p.drawImage(QRectF(w / 2 - 18, y, 36, 36), glass);
        y += 48;
        p.setPen(pal.color(QPalette::Text));
        p.setFont(Brand::uiFont(15, QFont::Bold));
        p.drawText(QRectF(0, y, w, 26), Qt::AlignCenter, QStringLiteral("No matches"));
        y += 32;
        p.setPen(Brand::secondary(dark));
        p.setFont(Brand::uiFont(10));
        p.drawText(QRectF(24, y, w - 48, 60), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   m_view->noMatchesText());
        return;
    }

    const Layout l = layout();
    const double pitch = l.cellHeight + HistoryCell::kSpacing;
    const int firstRow = std::max(0, int((offset - HistoryCell::kSpacing) / pitch));
    const int lastRow = int((offset + viewport()->height() - HistoryCell::kSpacing) / pitch);
    const int first = firstRow * l.columns;
    const int last = std::min(int(visible.size()) - 1, (lastRow + 1) * l.columns - 1);
    m_painted = {first, last};
    m_thumbPixels = HistoryCell::thumbnailPixels(l.cellWidth, devicePixelRatioF());

    const HistoryIndex& index = HistoryIndex::shared();
    const QString query = m_view->query();
    const bool searching = !query.trimmed().isEmpty();
    const QRect dirty = event->rect().translated(0, offset);
    QHash<QString, QImage> shown;
    shown.reserve(last - first + 1);
    m_paintedAt.clear();
    p.translate(0, -offset);
    for (int i = first; i <= last; ++i) {
        const QString& path = visible[i];
        m_paintedAt.insert(path, i);
        const QRectF r = cellRect(i, l);
        if (!r.intersects(dirty)) {
            // On screen already (a scroll moved it): its thumbnail is kept.
            if (const auto it = m_shown.constFind(path); it != m_shown.constEnd()) shown.insert(path, *it);
            continue;
        }
        HistoryCell::State s;
        s.path = path;
        s.selected = m_view->selection().contains(path);
        s.kept = index.isKept(path);
        s.editable = editable(path);
        s.hovering = i == m_hovered;
        if (searching) {
            auto it = m_snippets.find(path);
            if (it == m_snippets.end()) it = m_snippets.insert(path, index.snippet(path, query));
            s.snippet = *it;
        }
        s.thumbnail = m_store.cached(path, m_thumbPixels);
        if (s.thumbnail.isNull()) {
            s.thumbnail = m_shown.value(path); // the old one until the new arrives
            if (!m_failed.contains(path) && !m_requested.contains(path) && !m_wantedSet.contains(path)) {
                m_wanted << path;
                m_wantedSet.insert(path);
            }
        }
        if (!s.thumbnail.isNull()) shown.insert(path, s.thumbnail);
        paintCell(p, r, s, pal, dark);
    }
    m_shown.swap(shown);
    if (!m_wanted.isEmpty()) QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (self) self->pump();
    });
}

void HistoryGrid::paintCell(QPainter& p, const QRectF& cell, const HistoryCell::State& s, const QPalette& palette,
                            bool dark) {
    const qreal dpr = devicePixelRatioF();
    // The tile starts on a whole pixel; the cell keeps its fraction inside.
    const QPointF origin(std::floor(cell.x()), std::floor(cell.y()));
    const QPointF inside = cell.topLeft() - origin;
    const QSize size(int(std::ceil((cell.width() + inside.x()) * dpr)), int(std::ceil((cell.height() + inside.y()) * dpr)));
    // Room for the cell with an excerpt or without, so a search started or
    // cleared paints over the same pictures.
    const double tallest = std::max(cell.height(), HistoryCell::height(true)) + 1;
    const QSize room(size.width(), std::max(size.height(), int(std::ceil(tallest * dpr))));
    const QString look = QString::number(size.width()) + u'x' + QString::number(size.height()) + QChar(0) +
                         QString::number(s.thumbnail.cacheKey()) + QChar(0) + QString::number(s.selected) +
                         QString::number(s.kept) + QString::number(s.editable) + QString::number(s.hovering) +
                         QString::number(dark) + QChar(0) + QString::number(cell.width(), 'g', 12) + QChar(0) +
                         QString::number(cell.height(), 'g', 12) + QChar(0) + QString::number(inside.x(), 'g', 12) +
                         QChar(0) + QString::number(inside.y(), 'g', 12) + QChar(0) + QString::number(dpr, 'g', 12) +
                         QChar(0) + (s.snippet ? QStringLiteral("s") + *s.snippet : QString());
    Tiles::Tile* tile = m_tiles.get(s.path, room);
    if (!tile) {
        HistoryCell::paint(p, cell, s, palette, dark);
        return;
    }
    if (tile->look != look) {
        tile->image.setDevicePixelRatio(dpr);
        tile->image.fill(Qt::transparent);
        QPainter tp(&tile->image);
        HistoryCell::paint(tp, QRectF(inside, cell.size()), s, palette, dark);
        tile->look = look;
    }
    p.drawImage(origin, tile->image, QRectF(QPointF(0, 0), QSizeF(size)));
}

HistoryGrid::Tiles::Tile* HistoryGrid::Tiles::get(const QString& key, const QSize& room) {
    const auto fits = [&](const QImage& image) { return image.width() == room.width() && image.height() >= room.height(); };
    if (const auto it = m_index.constFind(key); it != m_index.constEnd()) {
        m_order.splice(m_order.begin(), m_order, *it);
        if (fits(m_order.front().second.image)) return &m_order.front().second;
        m_bytes -= m_order.front().second.image.sizeInBytes(); // the cells' size changed
        m_index.remove(key);
        m_order.pop_front();
    }
    const qsizetype bytes = qsizetype(room.width()) * room.height() * 4;
    if (room.isEmpty() || bytes > m_maxBytes) return nullptr;
    // Room first, from the least recently used; one that fits is painted
    // over instead of allocating.
    QImage image;
    while (!m_order.empty() && m_bytes + bytes > m_maxBytes) {
        Tile& old = m_order.back().second;
        m_bytes -= old.image.sizeInBytes();
        if (image.isNull() && fits(old.image)) image = std::move(old.image);
        m_index.remove(m_order.back().first);
        m_order.pop_back();
    }
    if (image.isNull()) image = QImage(room, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return nullptr;
    m_bytes += image.sizeInBytes();
    m_order.emplace_front(key, Tile{QString(), std::move(image)});
    m_index.insert(key, m_order.begin());
    return &m_order.front().second;
}

void HistoryGrid::pump() {
    while (m_inFlight < kMaxInFlight && !m_wanted.isEmpty()) {
        const QString path = m_wanted.takeFirst();
        m_wantedSet.remove(path);
        // Scrolled away since it was wanted: dropped.
        if (!m_paintedAt.contains(path) || m_requested.contains(path)) continue;
        m_requested.insert(path);
        ++m_inFlight;
        const int pixels = m_thumbPixels;
        const double cellWidth = layout().cellWidth;
        const double dpr = devicePixelRatioF();
        auto task = [](QPointer<HistoryGrid> self, ThumbnailStore* store, QString path, int pixels, double cellWidth,
                       double dpr) -> QCoro::Task<> {
            QCoro::Task<QImage> request = store->thumbnail(path, pixels);
            QImage image = co_await std::move(request);
            // A tall capture shows its top across the cell: that needs more rows.
            if (const int taller = HistoryCell::topThumbnailPixels(image.size(), cellWidth, dpr); taller > pixels) {
                QCoro::Task<QImage> again = store->thumbnail(path, taller);
                if (QImage sharper = co_await std::move(again); !sharper.isNull()) image = std::move(sharper);
            }
            if (!self) co_return;
            self->m_requested.remove(path);
            --self->m_inFlight;
            if (image.isNull()) self->m_failed.insert(path);
            else self->m_shown.insert(path, image);
            self->repaintCell(path);
            self->pump();
        };
        detach(task(QPointer(this), &m_store, path, pixels, cellWidth, dpr));
    }
}

void HistoryGrid::repaintCell(const QString& path) {
    const auto it = m_paintedAt.constFind(path);
    if (it == m_paintedAt.constEnd()) return;
    const int at = *it;
    viewport()->update(cellRect(at).translated(0, -verticalScrollBar()->value()).toAlignedRect());
}

bool HistoryGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Wheel && m_hovered >= 0) {
        if (m_hovered < m_view->visible().size()) repaintCell(m_view->visible()[m_hovered]);
        m_hovered = -1;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void HistoryGrid::mouseMoveEvent(QMouseEvent* event) {
    const int at = indexAt(event->position().toPoint()).value_or(-1);
    if (at == m_hovered) return;
    if (m_hovered >= 0 && m_hovered < m_view->visible().size()) repaintCell(m_view->visible()[m_hovered]);
    m_hovered = at;
    if (at >= 0) repaintCell(m_view->visible()[at]);
}

void HistoryGrid::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    if (m_hovered >= 0 && m_hovered < m_view->visible().size()) repaintCell(m_view->visible()[m_hovered]);
    m_hovered = -1;
}

void HistoryGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const std::optional<int> at = indexAt(event->position().toPoint());
    if (!at) return;
    const QString path = m_view->visible()[*at];
    // The check-mark button toggles the cell only.
    const QRectF check = HistoryCell::checkRect(cellRect(*at)).translated(0, -verticalScrollBar()->value());
    if ((m_hovered == *at || m_view->selection().contains(path)) && check.contains(event->position())) {
        m_view->toggle(path);
        return;
    }
    const HistoryView::Modifiers mods = currentModifiers(event->modifiers());
    // With nothing selected and no modifier, a second click would open the
    // capture: wait for it before reporting the click.
    if (m_view->selection().isEmpty() && !mods.command && !mods.shift) {
        m_pendingClick = *at;
        m_clickTimer.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        return;
    }
    m_view->click(*at, path, mods);
}

void HistoryGrid::deliverClick() {
    if (!m_pendingClick) return;
    const int at = *m_pendingClick;
    m_pendingClick.reset();
    if (at < m_view->visible().size()) m_view->click(at, m_view->visible()[at], currentModifiers());
}

void HistoryGrid::mouseReleaseEvent(QMouseEvent* event) { QAbstractScrollArea::mouseReleaseEvent(event); }

void HistoryGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const std::optional<int> at = indexAt(event->position().toPoint());
    if (!m_pendingClick) return; // the first click was reported: a double click is that one click
    m_clickTimer.stop();
    const int first = *m_pendingClick;
    m_pendingClick.reset();
    const HistoryView::Modifiers mods = currentModifiers(event->modifiers());
    if (at && *at == first && m_view->selection().isEmpty() && !mods.command && !mods.shift) {
        HistoryCell::open(m_view->visible()[first]);
        return;
    }
    if (at) m_view->click(*at, m_view->visible()[*at], mods);
}

void HistoryGrid::keyPressEvent(QKeyEvent* event) {
    const bool command = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        m_view->deleteSelected();
        event->accept();
        return;
    case Qt::Key_Escape:
        if (m_view->selection().isEmpty()) {
            event->ignore(); // passes on
            return;
        }
        m_view->deselectAll();
        event->accept();
        return;
    case Qt::Key_A:
        if (command) {
            m_view->selectAllVisible();
            event->accept();
            return;
        }
        break;
    case Qt::Key_F:
        if (command) {
            m_view->focusSearch();
            event->accept();
            return;
        }
        break;
    default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void HistoryGrid::contextMenuEvent(QContextMenuEvent* event) {
    const std::optional<int> at = indexAt(viewport()->mapFrom(this, event->pos()));
    if (!at) return;
    const QString path = m_view->visible()[*at];
    HistoryCell::State s;
    s.path = path;
    s.selected = m_view->selection().contains(path);
    s.kept = HistoryIndex::shared().isKept(path);
    s.editable = editable(path);
    QPointer<HistoryGrid> self(this);
    HistoryCell::MenuCallbacks cb;
    cb.toggleKeep = [path] { HistoryIndex::shared().setKeep(!HistoryIndex::shared().isKept(path), path); };
    cb.toggleSelect = [self, path] {
        if (self) self->m_view->toggle(path);
    };
    cb.remove = [self, path] {
        if (self) self->m_view->deletePaths({path});
    };
    cb.projectDiscarded = [self, path] {
        if (!self) return;
        self->m_editable.insert(path, false);
        self->repaintCell(path);
    };
    QMenu* menu = HistoryCell::contextMenu(s, cb, this);
    menu->popup(event->globalPos());
}
