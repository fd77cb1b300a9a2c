#include "Recording/VideoEditor/TimelineCard.h"

#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Platform/Task.h"
#include "Recording/MoviePlayer.h"
#include "Recording/VideoEditor/VideoEditorView.h"
#include "Recording/VideoEditorModel.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

QCoro::Task<> seekTask(MoviePlayer* player, double seconds) {
    auto seek = player->seek(seconds);
    co_await std::move(seek);
}

// A number for geometry: what is not finite counts as 0.
double finiteOr0(double v) { return std::isfinite(v) ? v : 0; }

QFont digitsFont(double size, QFont::Weight weight = QFont::Normal) {
    QFont f = Brand::uiFont(size, weight);
    return f;
}

} // namespace

void seekExactly(VideoEditorModel& model, double seconds) { detach(seekTask(&model.player(), seconds)); }

double timelineScale(double duration) { return std::isfinite(duration) && duration > 0.01 ? duration : 0.01; }

// TrimRangeSlider

TrimRangeSlider::TrimRangeSlider(Binding<double> start, Binding<double> end, std::function<double()> duration,
                                 std::function<void(double)> onScrub, QWidget* parent)
    : QWidget(parent), m_start(std::move(start)), m_end(std::move(end)), m_duration(std::move(duration)),
      m_onScrub(std::move(onScrub)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(26);
    Appearance::repaintOnChange(this);
    if (m_start.observe) m_start.observe(this, [this] { followValues(); });
}

double TrimRangeSlider::axisWidth() const { return std::max(1.0, double(width() - 2 * kInset)); }

double TrimRangeSlider::xFor(double time) const {
    const double x = axisWidth() * finiteOr0(time) / timelineScale(m_duration());
    return kInset + std::clamp(x, -1e6, 1e6);
}

QRectF TrimRangeSlider::thumbRect(Thumb thumb) const {
    const double v = thumb == Thumb::start ? m_start.get() : m_end.get();
    return QRectF(xFor(v) - 6, (height() - 22) / 2.0, 12, 22);
}

QRectF TrimRangeSlider::rangeRect() const {
    const double d = timelineScale(m_duration());
    const double width = std::max(0.0, axisWidth() * (finiteOr0(m_end.get()) - finiteOr0(m_start.get())) / d);
    return QRectF(xFor(m_start.get()), (height() - 8) / 2.0, std::min(width, 1e6), 8);
}

double TrimRangeSlider::dragValue(Thumb thumb, double x) const {
    const double d = timelineScale(m_duration());
    double t = (x - kInset) / axisWidth() * d;
    const double lower = thumb == Thumb::start ? 0 : finiteOr0(m_start.get()) + kMinGap;
    const double upper = thumb == Thumb::start ? finiteOr0(m_end.get()) - kMinGap : d;
    if (t <= lower) t = lower;
    if (upper < t) t = upper;
    // Crossed bounds (a clip shorter than the gap) never leave the movie.
    return std::clamp(t, 0.0, d);
}

void TrimRangeSlider::drag(double x) {
    if (!m_dragging) return;
    const double t = dragValue(*m_dragging, x);
    (*m_dragging == Thumb::start ? m_start : m_end).set(t);
    if (m_onScrub) m_onScrub(t);
    update();
}

void TrimRangeSlider::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // The end thumb lies over the start thumb.
    if (event->button() == Qt::LeftButton && thumbRect(Thumb::end).contains(at)) m_dragging = Thumb::end;
    else if (event->button() == Qt::LeftButton && thumbRect(Thumb::start).contains(at)) m_dragging = Thumb::start;
    else {
        event->ignore();
        return;
    }
    drag(at.x());
}

void TrimRangeSlider::mouseMoveEvent(QMouseEvent* event) { drag(event->position().x()); }

void TrimRangeSlider::mouseReleaseEvent(QMouseEvent*) { m_dragging.reset(); }

void TrimRangeSlider::followValues() {
    const std::array<double, 3> now{m_start.get(), m_end.get(), m_duration()};
    if (now == m_seen) return;
    m_seen = now;
    update();
}

void TrimRangeSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Brand::isDark();
    const QRectF track(kInset, (height() - 8) / 2.0, axisWidth(), 8);
    p.fillPath(ThemePaint::capsule(track), Brand::withOpacity(Brand::primary(dark), 0.12));
    const QRectF range = rangeRect();
    if (range.width() > 0) p.fillPath(ThemePaint::capsule(range), Brand::gradient(range));
    for (Thumb thumb : {Thumb::start, Thumb::end}) {
        const QRectF r = thumbRect(thumb);
        const QPainterPath shape = ThemePaint::continuousRect(r, 4);
        ThemePaint::drawShadow(p, shape, QColor::fromRgbF(0, 0, 0, 0.3f), 2, QPointF(0, 1));
        p.fillPath(shape, Qt::white);
        p.setPen(QPen(Brand::withOpacity(Brand::blue(), 0.6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ThemePaint::continuousRectInset(r, 4, 0.5));
    }
}

// TimelineStrip

TimelineStrip::TimelineStrip(VideoEditorModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(20);
    connect(&model, &VideoEditorModel::changed, this, [this] {
        const bool scale = m_seenDuration != m_model.duration();
        m_seenDuration = m_model.duration();
        if (itemsChanged() || scale) {
            m_marksSize.reset();
            update();
        }
    });
    Appearance::repaintOnChange(this);
}

const std::vector<TimelineMark>& TimelineStrip::marks() const {
    if (m_marksSize == size()) return m_marks;
    m_marksSize = size();
    m_marks.clear();
    const double w = std::max(1.0, double(width()));
    const double d = timelineScale(m_model.duration());
    const QRectF strip(0, 0, w, height());
    for (int i = 0; i < itemCount(); ++i) {
        const std::optional<QRectF> r = itemRect(i, w, d);
        if (!r || !std::isfinite(r->left()) || !std::isfinite(r->width())) continue;
        const QRectF clipped = r->intersected(strip);
        if (clipped.isEmpty()) continue;
        m_marks.push_back({clipped, i});
    }
    // More marks than the strip has pixels across: marks that overlap are
    // painted as one, left to right, so a paint costs the strip's width, not
    // the number of items (half a million caption lines).
    m_runs.clear();
    if (qsizetype(m_marks.size()) > width()) {
        std::vector<TimelineMark> ordered = m_marks;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const TimelineMark& a, const TimelineMark& b) { return a.rect.left() < b.rect.left(); });
        for (const TimelineMark& mark : ordered) {
            if (!m_runs.empty() && mark.rect.left() <= m_runs.back().rect.right()) m_runs.back().rect |= mark.rect;
            else m_runs.push_back(mark);
        }
    }
    return m_marks;
}

std::optional<int> TimelineStrip::markAt(QPointF point) const {
    const std::vector<TimelineMark>& all = marks();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->rect.contains(point)) return it->index;
    return std::nullopt;
}

bool TimelineStrip::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const std::optional<int> mark = markAt(help->pos())) QToolTip::showText(help->globalPos(), toolTipOf(*mark), this);
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void TimelineStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF strip(rect());
    p.fillPath(ThemePaint::continuousRect(strip, 5), Brand::withOpacity(Brand::primary(Brand::isDark()), 0.06));
    p.setClipRect(strip);
    const std::vector<TimelineMark>& all = marks();
    for (const TimelineMark& mark : m_runs.empty() ? all : m_runs) paintMark(p, mark);
}

void TimelineStrip::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton ? markAt(event->position()) : std::nullopt;
    if (!m_pressed) event->ignore();
}

void TimelineStrip::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<int> pressed = std::exchange(m_pressed, std::nullopt);
    if (pressed && event->button() == Qt::LeftButton && markAt(event->position()) == pressed) activate(*pressed);
}

// ZoomStrip

ZoomStrip::ZoomStrip(VideoEditorModel& model, QWidget* parent) : TimelineStrip(model, parent) {}

QString ZoomStrip::levelText(double level) { return QString::asprintf("%.1f\u00D7", level); }

QString ZoomStrip::toolTipOf(int) const {
    return platformText(QStringLiteral("Click to jump here, \u2325 click to remove this zoom"));
}

int ZoomStrip::itemCount() const { return int(m_model.zoomTrack().keyframes.size()); }

std::optional<QRectF> ZoomStrip::itemRect(int index, double w, double d) const {
    const ZoomKeyframe& k = m_model.zoomTrack().keyframes[size_t(index)];
    if (!std::isfinite(k.time) || !std::isfinite(k.hold)) return std::nullopt;
    const double x = w * k.time / d;
    const double width = std::max(w * ((k.time + 0.9 + k.hold) - k.time) / d, kMinWidth);
    if (!std::isfinite(x) || !std::isfinite(width)) return std::nullopt;
    return QRectF(x, 0, width, height());
}

void ZoomStrip::paintMark(QPainter& p, const TimelineMark& mark) const {
    const ZoomKeyframe& k = m_model.zoomTrack().keyframes[size_t(mark.index)];
    // The unclipped mark decides whether the label fits.
    const double w = std::max(1.0, double(width()));
    const QRectF full = itemRect(mark.index, w, timelineScale(m_model.duration())).value_or(mark.rect);
    p.setOpacity(0.85);
    p.fillPath(ThemePaint::continuousRect(mark.rect, 5), Brand::linear({Brand::amber(), Brand::coral()}, mark.rect));
    p.setOpacity(1);
    if (full.width() > kLabelWidth) {
        p.setFont(Brand::uiFont(9, QFont::Bold));
        p.setPen(Qt::white);
        p.drawText(mark.rect, Qt::AlignCenter, levelText(k.level));
    }
}

void ZoomStrip::activate(int index) {
    const ZoomKeyframe k = m_model.zoomTrack().keyframes[size_t(index)];
    if (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) m_model.removeZoom(k);
    else seekExactly(m_model, k.time);
}

bool ZoomStrip::itemsChanged() {
    if (m_model.zoomTrack().keyframes == m_seen) return false;
    m_seen = m_model.zoomTrack().keyframes;
    return true;
}

void ZoomStrip::contextMenuEvent(QContextMenuEvent* event) {
    const std::optional<int> mark = markAt(event->pos());
    if (!mark) {
        event->ignore();
        return;
    }
    const ZoomKeyframe k = m_model.zoomTrack().keyframes[size_t(*mark)];
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("Remove Zoom"));
    connect(remove, &QAction::triggered, this, [this, k] { m_model.removeZoom(k); });
    menu.exec(event->globalPos());
}

// CaptionStrip

CaptionStrip::CaptionStrip(VideoEditorModel& model, QWidget* parent) : TimelineStrip(model, parent) {}

QString CaptionStrip::toolTipOf(int index) const { return m_model.captions()[size_t(index)].text; }

int CaptionStrip::itemCount() const { return int(m_model.captions().size()); }

std::optional<QRectF> CaptionStrip::itemRect(int index, double w, double d) const {
    const CaptionLine& line = m_model.captions()[size_t(index)];
    if (!std::isfinite(line.start) || !std::isfinite(line.end)) return std::nullopt;
    const double x = w * line.start / d;
    const double width = std::max(w * (line.end - line.start) / d - 1, kMinWidth);
    if (!std::isfinite(x) || !std::isfinite(width)) return std::nullopt;
    return QRectF(x, 0, width, height());
}

void CaptionStrip::paintMark(QPainter& p, const TimelineMark& mark) const {
    p.fillPath(ThemePaint::continuousRect(mark.rect, 4), Brand::withOpacity(Brand::coral(), 0.55));
}

void CaptionStrip::activate(int index) { seekExactly(m_model, m_model.captions()[size_t(index)].start); }

bool CaptionStrip::itemsChanged() {
    if (m_model.captionsRevision() == m_seen) return false;
    m_seen = m_model.captionsRevision();
    return true;
}

// TrackRow

TrackRow::TrackRow(const QString& symbol, const QColor& color, QWidget* content, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_color(color), m_content(content) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16 + 8, 0, 0, 0);
    row->setSpacing(0);
    content->setFixedHeight(20);
    row->addWidget(content, 1);
}

void TrackRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    const QImage mark = SystemSymbols::tinted(m_symbol, 11, m_color, dpr);
    p.drawImage(QRectF((16 - 11) / 2.0, (height() - 11) / 2.0, 11, 11), mark);
}

// TrimHeader

TrimHeader::TrimHeader(VideoEditorModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(20);
    connect(&model, &VideoEditorModel::changed, this, [this] {
        const std::pair<double, double> now{m_model.trimStart(), m_model.trimEnd()};
        if (now == m_seen) return;
        m_seen = now;
        update();
    });
    Appearance::repaintOnChange(this);
}

QString TrimHeader::rangeText() const {
    return VideoEditorView::timeString(m_model.trimStart()) + QStringLiteral("  to  ") +
           VideoEditorView::timeString(m_model.trimEnd());
}

QString TrimHeader::lengthText() const {
    const double length = m_model.trimEnd() - m_model.trimStart();
    return VideoEditorView::timeString(length < 0 ? 0 : length);
}

QRectF TrimHeader::chipRect() const {
    const QFontMetricsF fm(digitsFont(11.5, QFont::DemiBold));
    const double w = fm.horizontalAdvance(lengthText()) + 16;
    const double h = fm.height() + 4;
    return QRectF(width() - w, (height() - h) / 2, w, h);
}

void TrimHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Brand::isDark();
    const QColor fg = Brand::primary(dark);
    const qreal dpr = devicePixelRatioF();
    p.drawImage(QRectF(0, (height() - 13) / 2.0, 13, 13),
                SystemSymbols::tinted(QStringLiteral("timeline.selection"), 13, fg, dpr));
    p.setFont(Brand::uiFont(12, QFont::DemiBold));
    p.setPen(fg);
    p.drawText(QRectF(19, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Trim"));

    const QRectF chip = chipRect();
    p.fillPath(ThemePaint::capsule(chip), Brand::withOpacity(Brand::blue(), 0.18));
    p.setFont(digitsFont(11.5, QFont::DemiBold));
    p.drawText(chip, Qt::AlignCenter, lengthText());
    p.setFont(digitsFont(11.5));
    p.setPen(Brand::secondary(dark));
    p.drawText(QRectF(0, 0, chip.left() - 8, height()), Qt::AlignRight | Qt::AlignVCenter, rangeText());
}

// TimelineCard

TimelineCard::TimelineCard(VideoEditorModel& model, QWidget* parent)
    : GlassCard(14, 16, parent), m_model(model), m_header(new TrimHeader(model)),
      m_slider(new TrimRangeSlider(
          Binding<double>{[m = &model] { return m->trimStart(); }, [m = &model](const double& v) { m->setTrimStart(v); },
                          [m = &model](QObject* context, std::function<void()> refresh) {
                              QObject::connect(m, &VideoEditorModel::changed, context, std::move(refresh));
                          }},
          Binding<double>{[m = &model] { return m->trimEnd(); }, [m = &model](const double& v) { m->setTrimEnd(v); }, {}},
          [m = &model] { return m->duration(); }, [m = &model](double t) { seekExactly(*m, t); })),
      m_zoomRow(new TrackRow(QStringLiteral("plus.magnifyingglass"), Brand::amber(), new ZoomStrip(model))),
      m_captionRow(new TrackRow(QStringLiteral("captions.bubble"), Brand::coral(), new CaptionStrip(model))) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    // The slider's thumbs overhang its time axis by half their width; the
    // other rows keep to the axis.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    for (QWidget* w : {static_cast<QWidget*>(m_header), static_cast<QWidget*>(m_slider),
                       static_cast<QWidget*>(m_zoomRow), static_cast<QWidget*>(m_captionRow)}) {
        if (w == m_slider) {
            column->addWidget(w);
            continue;
        }
        auto* box = new QHBoxLayout;
        box->setContentsMargins(TrimRangeSlider::kInset, 0, TrimRangeSlider::kInset, 0);
        box->addWidget(w);
        column->addLayout(box);
    }
    setContent(body);
    layout()->setContentsMargins(14 - TrimRangeSlider::kInset, 14, 14 - TrimRangeSlider::kInset, 14);
    connect(&model, &VideoEditorModel::changed, this, [this] { follow(); });
    follow();
}

ZoomStrip* TimelineCard::zoomStrip() const { return static_cast<ZoomStrip*>(m_zoomRow->content()); }
CaptionStrip* TimelineCard::captionStrip() const { return static_cast<CaptionStrip*>(m_captionRow->content()); }

void TimelineCard::follow() {
    m_zoomRow->setVisible(m_model.zoomEnabled());
    m_captionRow->setVisible(!m_model.captions().empty());
}
