#include "Recording/VideoEditor/CaptionEditorList.h"

#include "Main/Brand.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"
#include "Platform/SystemSymbols.h"
#include "Platform/Task.h"
#include "Recording/MoviePlayer.h"
#include "Recording/VideoEditor/VideoEditorView.h"
#include "Recording/VideoEditorModel.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionMenuItem>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

// Row geometry, in points.
constexpr int kPad = 12;
constexpr int kPlay = 30;
constexpr int kGap = 12;
constexpr int kColumnX = kPad + kPlay + kGap;
constexpr int kTimeRow = 22;
constexpr int kFieldTop = kPad + kTimeRow + 8;
constexpr int kFieldPadX = 10;
constexpr int kFieldPadY = 8;
// A time control: capsule padding 6 × 3, minus, 2, time 44 wide, 2, plus.
constexpr int kNudge = 14;
constexpr int kTimeWidth = 44;
constexpr int kControlWidth = 6 + kNudge + 2 + kTimeWidth + 2 + kNudge + 6;
constexpr int kArrowWidth = 10;
constexpr int kMenu = 20;

QColor ink() { return Brand::primary(Brand::isDark()); }

// Symbols drawn once per size, colour and scale: rows repaint as the list
// scrolls.
QImage symbolImage(const QString& name, double points, const QColor& color, qreal dpr) {
    static QHash<QString, QImage> cache;
    const int px = int(std::lround(points * dpr));
    const QString key = name + u'|' + QString::number(px) + u'|' + QString::number(color.rgba(), 16);
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() > 256) cache.clear();
        QImage image = SystemSymbols::tinted(name, px, color, 1.0);
        image.setDevicePixelRatio(dpr);
        it = cache.insert(key, image);
    }
    return *it;
}

void drawSymbol(QPainter& p, const QString& name, double points, const QColor& color, const QPointF& centre) {
    const QImage image = symbolImage(name, points, color, p.device()->devicePixelRatioF());
    p.drawImage(QPointF(centre.x() - points / 2, centre.y() - points / 2), image);
}

const QFont& timeFont() {
    static const QFont font = Brand::uiFont(11.5, QFont::DemiBold);
    return font;
}

// Within the text width of a field, the lines `text` takes when laid out
// as the field lays it out, stopping at the most it shows.
int layoutLines(const QString& text, const QFont& font, double width) {
    int lines = 0;
    qsizetype from = 0;
    while (from <= text.size() && lines < CaptionField::kMaxLines) {
        qsizetype to = text.indexOf(u'\n', from);
        if (to < 0) to = text.size();
        QTextLayout layout(text.mid(from, to - from), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int here = 0;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            if (++here + lines >= CaptionField::kMaxLines) break;
        }
        layout.endLayout();
        lines += std::max(here, 1);
        from = to + 1;
    }
    return std::clamp(lines, 1, CaptionField::kMaxLines);
}

// Plays the movie from `start`, once the frame there shows. The window may
// close meanwhile: then nothing plays.
QCoro::Task<> playFrom(std::weak_ptr<VideoEditorModel> weak, double start) {
    std::shared_ptr<VideoEditorModel> model = weak.lock();
    if (!model) co_return;
    auto seeking = model->player().seek(start);
    model.reset();
    co_await std::move(seeking);
    if (std::shared_ptr<VideoEditorModel> still = weak.lock()) still->player().play();
}

// The row's play button: a 30-point circle, the brand gradient on the
// current row, else the foreground colour at 8%, with the play symbol.
class PlayCircle : public ThemeButton {
public:
    explicit PlayCircle(QWidget* parent) : ThemeButton(parent) {
        setFixedSize(kPlay, kPlay);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Play this line"));
        setAccessibleName(QStringLiteral("Play this line"));
    }
    void setCurrent(bool current) {
        if (current == m_current) return;
        m_current = current;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        applyPressScale(p);
        p.setOpacity(1.0 - 0.15 * pressAmount());
        const QRectF r = QRectF(rect());
        QPainterPath circle;
        circle.addEllipse(r);
        if (m_current) p.fillPath(circle, Brand::gradient(r));
        else p.fillPath(circle, Brand::withOpacity(ink(), 0.08));
        // The triangle's weight sits left of its box: nudge it right.
        drawSymbol(p, QStringLiteral("play.fill"), 11, m_current ? QColor(Qt::white) : ink(),
                   r.center() + QPointF(0.8, 0));
    }

private:
    bool m_current = false;
};

// The line menu: a destructive item's text in red.
class LineMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
        QMenu::initStyleOption(option, action);
        if (!action->property("destructive").toBool()) return;
        const QColor red(230, 64, 58);
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
            option->palette.setColor(role, red);
    }
};

} // namespace

QColor captionSheetColor(bool dark) { return dark ? QColor(36, 38, 46) : QColor(246, 247, 250); }

// CaptionField

CaptionField::CaptionField(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setFont(textFont());
    setPlaceholderText(QStringLiteral("Caption text"));
    setAccessibleName(QStringLiteral("Caption text"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    setViewportMargins(kFieldPadX, kFieldPadY, kFieldPadX, kFieldPadY);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    auto colours = [this] {
        QPalette pal = palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, ink());
        pal.setColor(QPalette::PlaceholderText, Brand::secondary(Brand::isDark()));
        setPalette(pal);
    };
    colours();
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, colours);
}

QFont CaptionField::textFont() { return Brand::uiFont(14); }

int CaptionField::heightFor(int lines) {
    static const int line = QFontMetrics(textFont()).lineSpacing();
    return 2 * kFieldPadY + std::clamp(lines, 1, kMaxLines) * line + 2;
}


void CaptionField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        event->ignore(); // the dialog's default button
        return;
    }
    if (enter) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// SymbolButton

SymbolButton::SymbolButton(const QString& symbol, double glyph, QSize size, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_glyph(glyph), m_size(size) {
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double opacity = isDown() ? 0.5 : underMouse() ? 1.0 : 0.85;
    drawSymbol(p, m_symbol, m_glyph, Brand::withOpacity(ink(), opacity), QRectF(rect()).center());
}

// CaptionRow

CaptionRow::CaptionRow(VideoEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_playButton(new PlayCircle(this)),
      m_menuButton(new SymbolButton(QStringLiteral("ellipsis.circle"), 15, {kMenu, kMenu}, this)),
      m_field(new CaptionField(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    struct Nudge {
        const char* symbol;
        const char* help;
    };
    static const Nudge nudges[4] = {{"minus", "Start earlier"}, {"plus", "Start later"}, {"minus", "End earlier"},
                                    {"plus", "End later"}};
    for (int i = 0; i < 4; ++i) {
        m_nudge[i] = new SymbolButton(QLatin1String(nudges[i].symbol), 9, {kNudge, 16}, this);
        m_nudge[i]->setToolTip(QLatin1String(nudges[i].help));
        m_nudge[i]->setAccessibleName(QLatin1String(nudges[i].help));
        const bool end = i >= 2;
        const double by = i % 2 ? 0.1 : -0.1;
        connect(m_nudge[i], &QAbstractButton::clicked, this, [this, end, by] { nudge(end, by); });
    }
    m_menuButton->setToolTip(QStringLiteral("Split, merge or delete"));
    m_menuButton->setAccessibleName(QStringLiteral("Split, merge or delete"));
    m_playButton->move(kPad, kPad);
    connect(m_playButton, &QAbstractButton::clicked, this, [this] { play(); });
    connect(m_menuButton, &QAbstractButton::clicked, this, [this] { showMenu(); });
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] { textEdited(); });
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, [this] { update(); });
}

void CaptionRow::bind(const QUuid& id, double start, double end, const QString& text, int width) {
    m_id = id;
    const QString startText = VideoEditorView::timeString(start);
    const QString endText = VideoEditorView::timeString(end);
    if (startText != m_startText || endText != m_endText) {
        m_startText = startText;
        m_endText = endText;
        update();
    }
    // The text as last shown or typed: comparing it is cheap (the field's
    // own text is copied out of its document on every read).
    if (text != m_text || width != m_width) {
        if (text != m_text) {
            m_text = text;
            const QSignalBlocker quiet(m_field);
            m_field->setPlainText(text);
        }
        m_width = width;
        m_lines = linesFor(text, width, false);
    }
}

int CaptionRow::linesFor(const QString& text, int rowWidth, bool estimate) {
    struct Widths {
        double wide, narrow, mean;
    };
    static const Widths widths = [] {
        const QFontMetricsF metrics(CaptionField::textFont());
        return Widths{metrics.horizontalAdvance(u'W'),
                      std::min({metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u' '),
                                metrics.horizontalAdvance(u'.'), metrics.horizontalAdvance(u'l')}),
                      metrics.horizontalAdvance(QStringLiteral("the quick brown fox jumps over the lazy dog")) / 43.0};
    }();
    // The document lays text out a little narrower than the field's text
    // area (the cursor's width at the end of a line).
    const double width = std::max(20, rowWidth - kColumnX - kPad - 2 * kFieldPadX - 2);
    const double size = double(text.size());
    if (size * widths.wide <= width && !text.contains(u'\n')) return 1;
    if (size * widths.narrow > CaptionField::kMaxLines * width) return CaptionField::kMaxLines;
    if (!estimate) return layoutLines(text, CaptionField::textFont(), width);
    return std::clamp(int(std::ceil(size * widths.mean / width)) + int(text.count(u'\n')), 1, CaptionField::kMaxLines);
}

void CaptionRow::setCurrent(bool current) {
    static_cast<PlayCircle*>(m_playButton)->setCurrent(current);
    if (current == m_current) return;
    m_current = current;
    update();
}

int CaptionRow::heightForLines(int lines) { return kFieldTop + CaptionField::heightFor(lines) + kPad; }

QAbstractButton* CaptionRow::nudgeButton(bool end, bool plus) const { return m_nudge[(end ? 2 : 0) + (plus ? 1 : 0)]; }

void CaptionRow::resizeEvent(QResizeEvent*) {
    placeTimes();
    const int width = this->width() - kColumnX - kPad;
    m_field->setGeometry(kColumnX, kFieldTop, width, CaptionField::heightFor(m_lines));
}

void CaptionRow::placeTimes() {
    const int y = kPad + (kTimeRow - 16) / 2;
    for (int i = 0; i < 2; ++i) {
        const int x = kColumnX + i * (kControlWidth + 6 + kArrowWidth + 6);
        m_nudge[2 * i]->move(x + 6, y);
        m_nudge[2 * i + 1]->move(x + kControlWidth - 6 - kNudge, y);
    }
    m_menuButton->move(width() - kPad - kMenu, kPad + (kTimeRow - kMenu) / 2);
}

void CaptionRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = ink();
    const QRectF r = QRectF(rect());
    p.fillPath(ThemePaint::continuousRect(r, 12),
               m_current ? Brand::withOpacity(Brand::blue(), 0.12) : Brand::withOpacity(primary, 0.03));
    const double border = m_current ? 1.5 : 1.0;
    p.setPen(QPen(m_current ? Brand::withOpacity(Brand::sky(), 0.7) : Brand::withOpacity(primary, 0.06), border));
    p.drawPath(ThemePaint::continuousRectInset(r, 12, border / 2));
    p.setPen(Qt::NoPen);

    // The two time controls and the arrow between them.
    p.setFont(timeFont());
    for (int i = 0; i < 2; ++i) {
        const double x = kColumnX + i * (kControlWidth + 6 + kArrowWidth + 6);
        const QRectF capsule(x, kPad, kControlWidth, kTimeRow);
        p.fillPath(ThemePaint::capsule(capsule), Brand::withOpacity(primary, 0.06));
        p.setPen(primary);
        p.drawText(QRectF(x + 6 + kNudge + 2, kPad, kTimeWidth, kTimeRow), Qt::AlignCenter,
                   i == 0 ? m_startText : m_endText);
        p.setPen(Qt::NoPen);
    }
    drawSymbol(p, QStringLiteral("arrow.right"), 9, Brand::withOpacity(primary, 0.3),
               QPointF(kColumnX + kControlWidth + 6 + kArrowWidth / 2.0, kPad + kTimeRow / 2.0));

    // The field's plate.
    p.fillPath(ThemePaint::continuousRect(QRectF(m_field->geometry()), 8), Brand::withOpacity(primary, 0.05));
}

void CaptionRow::play() {
    const auto& lines = m_model.captions();
    auto it = std::find_if(lines.begin(), lines.end(), [&](const CaptionLine& l) { return l.id == m_id; });
    if (it == lines.end()) return;
    detach(playFrom(m_model.weak_from_this(), it->start));
}

void CaptionRow::nudge(bool end, double by) {
    m_model.nudge(m_id, end ? VideoEditorModel::CaptionEdge::end : VideoEditorModel::CaptionEdge::start, by);
}

void CaptionRow::showMenu() {
    auto* menu = new LineMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid id = m_id;
    VideoEditorModel* model = &m_model;
    menu->addAction(QStringLiteral("Split in Two"), this, [model, id] { model->splitCaption(id); });
    menu->addAction(QStringLiteral("Merge with Next Line"), this, [model, id] { model->mergeWithNext(id); });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete Line"), this, [this] { deleteLine(); });
    remove->setProperty("destructive", true);
    menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
}

void CaptionRow::deleteLine() {
    // One change of the lines, then saved at once.
    std::vector<CaptionLine> lines = m_model.captions();
    const QUuid id = m_id;
    std::erase_if(lines, [&](const CaptionLine& l) { return l.id == id; });
    m_model.setCaptions(std::move(lines));
    m_model.saveCaptions();
}

void CaptionRow::textEdited() {
    const QString text = m_field->toPlainText();
    std::vector<CaptionLine> lines = m_model.captions();
    auto it = std::find_if(lines.begin(), lines.end(), [&](const CaptionLine& l) { return l.id == m_id; });
    m_text = text;
    if (it == lines.end() || it->text == text) return;
    it->text = text;
    m_model.setCaptions(std::move(lines));
    m_model.captionsEdited();
}

// CaptionList

CaptionList::CaptionList(VideoEditorModel& model, QWidget* parent) : QAbstractScrollArea(parent), m_model(model) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // An opaque view scrolls by moving its pixels: only the strip that
    // comes into view is painted.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    auto sheet = [this] {
        verticalScrollBar()->setStyleSheet(ThemePaint::scrollBarSheet(Brand::isDark(), Qt::transparent));
    };
    sheet();
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, [this, sheet] {
        sheet();
        viewport()->update();
    });
    m_ticker = new FrameTicker(this, [this] { return m_animating; }, [this] {
        // Scrolled meanwhile by other means (the bar dragged): that wins.
        if (verticalScrollBar()->value() != m_scrollSet) {
            m_animating = false;
            return;
        }
        m_scrollSet = int(std::lround(m_scroll.value()));
        verticalScrollBar()->setValue(m_scrollSet);
        if (!m_scroll.isMoving()) m_animating = false;
    });
    sync();
}

CaptionList::~CaptionList() = default;

int CaptionList::rowWidth() const { return std::max(200, viewport()->width() - 2 * kInset); }

void CaptionList::sync() {
    const std::vector<CaptionLine>& lines = m_model.captions();
    if (lines.data() == m_seenLines && lines.size() == m_seenCount) return;
    m_seenLines = lines.data();
    m_seenCount = lines.size();
    m_ids.resize(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) m_ids[i] = lines[i].id;
    measureAll();
    updateTops();
    updateScrollRange();
    layoutRows();
}

void CaptionList::measureAll() {
    const std::vector<CaptionLine>& lines = m_model.captions();
    const int width = rowWidth();
    m_heights.resize(lines.size());
    int byLines[CaptionField::kMaxLines + 1] = {};
    for (int n = 1; n <= CaptionField::kMaxLines; ++n) byLines[n] = CaptionRow::heightForLines(n);
    // Estimated: a row measures its line exactly once built.
    for (size_t i = 0; i < lines.size(); ++i) m_heights[i] = byLines[CaptionRow::linesFor(lines[i].text, width, true)];
}

void CaptionList::updateTops(int from) {
    m_tops.resize(m_heights.size() + 1);
    if (from == 0) m_tops[0] = 0;
    for (size_t i = size_t(from); i < m_heights.size(); ++i) m_tops[i + 1] = m_tops[i] + m_heights[i] + kSpacing;
}

void CaptionList::updateScrollRange() {
    const int content = m_heights.empty() ? 0 : m_tops.back() - kSpacing + 2 * kInset;
    QScrollBar* bar = verticalScrollBar();
    const QSignalBlocker quiet(bar);
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, content - viewport()->height()));
}

void CaptionList::layoutRows() {
    if (m_laying) return;
    const std::vector<CaptionLine>& lines = m_model.captions();
    if (lines.data() != m_seenLines || lines.size() != m_seenCount) {
        sync(); // lays out in turn
        return;
    }
    m_laying = true;
    const int view = viewport()->height();
    const int width = rowWidth();
    std::optional<QUuid> focused = focusedLine();
    for (int pass = 0; pass < 3; ++pass) {
        const int offset = verticalScrollBar()->value();
        // The rows from the one at the top of the view to the one at its
        // bottom, and some more either side.
        const int n = int(lines.size());
        int first = int(std::upper_bound(m_tops.begin(), m_tops.begin() + n, offset - kInset) - m_tops.begin()) - 1;
        int last = int(std::upper_bound(m_tops.begin(), m_tops.begin() + n, offset - kInset + view) - m_tops.begin()) - 1;
        first = std::max(0, first - kOverscan);
        last = std::min(n - 1, last + kOverscan);
        if (n == 0) last = -1;

        // Rows keep their line when it stays in range; the focused row
        // stays built wherever it is.
        std::vector<CaptionRow*> keep, free;
        for (CaptionRow* row : m_rows) {
            const int i = indexOfRow(row);
            const bool inRange = i >= first && i <= last;
            if (inRange || (i >= 0 && focused && row->lineID() == *focused)) keep.push_back(row);
            else free.push_back(row);
        }
        std::vector<CaptionRow*> placed;
        int shift = 0;
        bool changed = false;
        auto place = [&](CaptionRow* row, int i) {
            const CaptionLine& line = lines[size_t(i)];
            row->bind(line.id, line.start, line.end, line.text, width);
            row->setCurrent(m_current && *m_current == line.id);
            m_rowIndex.insert(row, i);
            const int h = row->rowHeight();
            if (h != m_heights[size_t(i)]) {
                if (kInset + m_tops[size_t(i)] < offset) shift += h - m_heights[size_t(i)];
                m_heights[size_t(i)] = h;
                changed = true;
            }
            placed.push_back(row);
        };
        for (int i = first; i <= last; ++i) {
            const QUuid& id = m_ids[size_t(i)];
            auto own = std::find_if(keep.begin(), keep.end(), [&](CaptionRow* r) { return r->lineID() == id; });
            CaptionRow* row = nullptr;
            if (own != keep.end()) {
                row = *own;
                keep.erase(own);
            } else {
                // A spare that last showed this line keeps its text laid out.
                auto pick = [&](std::vector<CaptionRow*>& from) -> CaptionRow* {
                    if (from.empty()) return nullptr;
                    auto same = std::find_if(from.begin(), from.end(), [&](CaptionRow* r) { return r->lineID() == id; });
                    if (same == from.end()) same = from.end() - 1;
                    CaptionRow* r = *same;
                    from.erase(same);
                    return r;
                };
                row = pick(free);
                if (!row) row = pick(m_spare);
                if (!row) row = new CaptionRow(m_model, viewport());
            }
            place(row, i);
        }
        // The focused row outside the range.
        for (CaptionRow* row : keep) place(row, indexOfRow(row));
        for (CaptionRow* row : free) {
            m_rowIndex.remove(row);
            row->hide();
            m_spare.push_back(row);
        }
        m_rows = std::move(placed);
        if (changed) {
            updateTops();
            updateScrollRange();
            if (shift != 0) {
                const QSignalBlocker quiet(verticalScrollBar());
                verticalScrollBar()->setValue(offset + shift);
            }
        }
        const int top = verticalScrollBar()->value();
        for (CaptionRow* row : m_rows) {
            const int i = m_rowIndex.value(row);
            row->setGeometry(kInset, kInset + m_tops[size_t(i)] - top, width, m_heights[size_t(i)]);
            if (!row->isVisible()) row->show();
        }
        if (!changed) break;
    }
    m_laying = false;
}

int CaptionList::indexOf(const QUuid& id) const {
    if (id.isNull()) return -1;
    for (size_t i = 0; i < m_ids.size(); ++i)
        if (m_ids[i] == id) return int(i);
    return -1;
}

int CaptionList::indexOfRow(CaptionRow* row) const {
    const int hint = m_rowIndex.value(row, -1);
    if (hint >= 0 && size_t(hint) < m_ids.size() && m_ids[size_t(hint)] == row->lineID()) return hint;
    return indexOf(row->lineID());
}

void CaptionList::setCurrent(std::optional<QUuid> id) {
    m_current = id;
    for (CaptionRow* row : m_rows) row->setCurrent(id && row->lineID() == *id);
}

std::optional<QUuid> CaptionList::focusedLine() const {
    for (CaptionRow* row : m_rows)
        if (row->field()->hasFocus()) return row->lineID();
    return std::nullopt;
}

void CaptionList::centre(const QUuid& id, bool animate) {
    const int i = indexOf(id);
    if (i < 0) return;
    QScrollBar* bar = verticalScrollBar();
    const int target = std::clamp(kInset + m_tops[size_t(i)] + m_heights[size_t(i)] / 2 - viewport()->height() / 2,
                                  bar->minimum(), bar->maximum());
    if (!animate) {
        m_animating = false;
        bar->setValue(target);
        return;
    }
    m_scrollSet = bar->value();
    m_scroll.jumpTo(m_scrollSet);
    m_scroll.setTarget(target);
    m_animating = true;
    m_ticker->restart();
}

bool CaptionList::isScrollAnimating() const { return m_animating; }

void CaptionList::focusLine(const QUuid& id) {
    const int i = indexOf(id);
    if (i < 0) return;
    const int top = kInset + m_tops[size_t(i)], bottom = top + m_heights[size_t(i)];
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value() || bottom > bar->value() + viewport()->height()) centre(id, false);
    layoutRows();
    if (CaptionRow* r = row(id)) {
        r->field()->setFocus(Qt::OtherFocusReason);
        r->field()->moveCursor(QTextCursor::End);
    }
}

std::vector<CaptionRow*> CaptionList::builtRows() const { return m_rows; }

CaptionRow* CaptionList::row(const QUuid& id) const {
    for (CaptionRow* r : m_rows)
        if (r->lineID() == id) return r;
    return nullptr;
}

QRect CaptionList::rowRect(const QUuid& id) const {
    const int i = indexOf(id);
    if (i < 0) return {};
    return QRect(kInset, kInset + m_tops[size_t(i)] - verticalScrollBar()->value(), rowWidth(), m_heights[size_t(i)]);
}

void CaptionList::scrollContentsBy(int, int dy) {
    viewport()->scroll(0, dy);
    layoutRows();
}

void CaptionList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    measureAll();
    updateTops();
    updateScrollRange();
    layoutRows();
}

bool CaptionList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Paint) {
        QPainter p(viewport());
        p.fillRect(static_cast<QPaintEvent*>(event)->rect(), captionSheetColor(Brand::isDark()));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void CaptionList::wheelEvent(QWheelEvent* event) {
    m_animating = false; // the user's scroll wins
    QAbstractScrollArea::wheelEvent(event);
}
