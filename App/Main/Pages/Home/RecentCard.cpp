#include "Main/Pages/Home/RecentCard.h"

#include "History/HistoryIndex.h"
#include "Main/Brand.h"
#include "Main/CaptureOpener.h"
#include "Main/Pages/Home/HomeModel.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Main/ThumbnailView.h"
#include "Platform/Clock.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Platform/Task.h"
#include "Shell/Reveal.h"

#include <QApplication>
#include <QDrag>
#include <functional>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {

constexpr double kRecentRadius = 14;
constexpr int kQuickSize = 26;

// A round quick-action button: a white symbol on black at 45%. While the
// row comes or goes it is drawn grown from 90% about the row's top-right
// corner and faded, by `presence` (0 to 1). Pressed, it shrinks to 97% and
// dims; it draws that itself, as a graphics effect inside the card's own
// (the hover lift) would leave it blank.
class QuickButton : public QAbstractButton {
public:
    QuickButton(QString symbol, const QString& help, std::function<double()> presence, QWidget* parent)
        : QAbstractButton(parent), m_symbol(std::move(symbol)), m_presence(std::move(presence)) {
        setToolTip(help);
        setAccessibleName(help);
        setFixedSize(kQuickSize, kQuickSize);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double presence = std::clamp(m_presence(), 0.0, 1.0);
        const QPointF pivot(parentWidget()->width() - x(), -y());
        p.translate(pivot);
        p.scale(0.9 + 0.1 * presence, 0.9 + 0.1 * presence);
        p.translate(-pivot);
        if (isDown()) {
            const QPointF c = QRectF(rect()).center();
            p.translate(c);
            p.scale(0.97, 0.97);
            p.translate(-c);
        }
        p.setOpacity(presence * (isDown() ? 0.85 : 1.0));
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25f), 1));
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.45f));
        p.drawEllipse(r);
        const QImage mark = SystemSymbols::tinted(m_symbol, 11, Qt::white, devicePixelRatioF());
        if (!mark.isNull()) p.drawImage(QRectF(r.center() - QPointF(5.5, 5.5), QSizeF(11, 11)), mark);
    }

private:
    QString m_symbol;
    std::function<double()> m_presence;
};

} // namespace

// The shade, the caption and the border, over the thumbnail; clicks pass
// through to the card.
class RecentCardOverlay : public QWidget {
public:
    explicit RecentCardOverlay(RecentCard* card) : QWidget(card), m_card(card) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        const double h = std::clamp(m_card->m_hover.value(), 0.0, 1.0);
        const QPainterPath shape = ThemePaint::continuousRect(r, kRecentRadius);
        QLinearGradient shade(QPointF(0, r.center().y()), QPointF(0, r.bottom()));
        shade.setColorAt(0, Qt::transparent);
        shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, float(0.45 + 0.20 * h)));
        p.fillPath(shape, shade);

        // Caption: kind icon, title, duration; then the relative date.
        const double inset = 10;
        const QFont titleFont = Brand::uiFont(11.5, QFont::DemiBold);
        const QFont smallFont = Brand::uiFont(10.5, QFont::Medium);
        const QFont whenFont = Brand::uiFont(10.5);
        const QFontMetricsF tm(titleFont), sm(smallFont), wm(whenFont);
        const QString when = m_card->when();
        const double whenTop = r.bottom() - inset - wm.height();
        const double lineTop = whenTop - 2 - tm.height();
        double x = inset;
        const double right = r.width() - inset;
        const HistoryRecord::Kind kind = HistoryRecord::kindOf(m_card->path());
        if (kind != HistoryRecord::Kind::image) {
            const QString symbol = kind == HistoryRecord::Kind::gif ? QStringLiteral("sparkles.tv") : QStringLiteral("play.fill");
            const QImage mark = SystemSymbols::tinted(symbol, 9, Qt::white, devicePixelRatioF());
            if (!mark.isNull()) p.drawImage(QRectF(x, lineTop + (tm.height() - 9) / 2, 9, 9), mark);
            x += 9 + 5;
        }
        const std::optional<QString> duration = m_card->duration();
        const double durationWidth = duration ? sm.horizontalAdvance(*duration) + 5 : 0;
        p.setPen(Qt::white);
        p.setFont(titleFont);
        const QString title = tm.elidedText(m_card->title(), Qt::ElideRight, std::max(0.0, right - x - durationWidth));
        p.drawText(QRectF(x, lineTop, right - x, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        x += tm.horizontalAdvance(title) + 5;
        if (duration) {
            p.setFont(smallFont);
            p.setPen(QColor::fromRgbF(1, 1, 1, 0.8f));
            p.drawText(QRectF(x, lineTop, right - x, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, *duration);
        }
        p.setFont(whenFont);
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.75f));
        p.drawText(QRectF(inset, whenTop, right - inset, wm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   wm.elidedText(when, Qt::ElideRight, right - inset));

        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, float(0.15 + 0.30 * h)), 1 + 0.5 * h));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ThemePaint::continuousRectInset(r, kRecentRadius, (1 + 0.5 * h) / 2));
    }

private:
    RecentCard* m_card;
};

RecentCard::RecentCard(QString path, QWidget* parent, ThumbnailStore* store)
    : QWidget(parent), m_path(std::move(path)), m_hover(Easing::easeOut, 0.18) {
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // A file name is plain text, whatever it holds.
    setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>").arg(QFileInfo(m_path).fileName().toHtmlEscaped()));
    setAccessibleName(QFileInfo(m_path).fileName());
    m_thumbnail = new ThumbnailView(this, store);
    m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_thumbnail->setPath(m_path);
    m_overlay = new RecentCardOverlay(this);

    m_quickRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_quickRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const struct {
        const char* symbol;
        QString help;
        std::function<void(const QString&)> run;
    } actions[] = {
        {"square.and.pencil", QStringLiteral("Open"), [](const QString& p) { detach(CaptureOpener::open(p)); }},
        {"doc.on.doc", QStringLiteral("Copy"), [](const QString& p) { detach(CaptureOpener::copy(p)); }},
        {"folder", platformText(QStringLiteral("Show in Finder")), [](const QString& p) { Reveal::inFileManager(p); }},
    };
    for (const auto& a : actions) {
        auto* button = new QuickButton(QString::fromLatin1(a.symbol), a.help, [this] { return m_hover.value(); }, m_quickRow);
        connect(button, &QAbstractButton::clicked, this, [this, run = a.run] { run(m_path); });
        row->addWidget(button);
        m_quick << button;
    }
    m_quickRow->adjustSize();
    m_quickRow->hide();

    m_ticker = new FrameTicker(this, [this] { return m_hover.isMoving(); }, [this] { hoverFrame(); });
    HoverLift::install(this, 1.04);
}

namespace {
// The capture's record, none while the index is still reading its file
// (the page redraws the cards once it has).
std::optional<HistoryRecord> storedRecord(const QString& path) {
    const HistoryIndex& index = HistoryIndex::shared();
    return index.isLoaded() ? index.record(QFileInfo(path).fileName()) : std::nullopt;
}
} // namespace

QString RecentCard::title() const {
    const std::optional<HistoryRecord> record = storedRecord(m_path);
    if (record && record->app && !record->app->isEmpty()) return *record->app;
    return Home::fallbackTitle(HistoryRecord::kindOf(m_path));
}

std::optional<QString> RecentCard::duration() const {
    const std::optional<HistoryRecord> record = storedRecord(m_path);
    return record ? record->durationLabel() : std::nullopt;
}

QString RecentCard::when() const {
    const std::optional<HistoryRecord> record = storedRecord(m_path);
    return Home::relativeDate(record ? std::optional<QDateTime>(record->date) : std::nullopt, Clock::current().now());
}

void RecentCard::resizeEvent(QResizeEvent*) {
    m_thumbnail->setGeometry(rect());
    m_thumbnail->setMask(QRegion(ThemePaint::continuousRect(QRectF(rect()), kRecentRadius).toFillPolygon().toPolygon()));
    m_overlay->setGeometry(rect());
    m_quickRow->move(width() - 8 - m_quickRow->width(), 8);
    m_quickRow->raise();
}

void RecentCard::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void RecentCard::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

void RecentCard::setHovering(bool hovering) {
    if (m_hovering == hovering) return;
    m_hovering = hovering;
    // The quick actions take clicks only while hovered; leaving, they fade
    // out and then go.
    m_quickRow->setAttribute(Qt::WA_TransparentForMouseEvents, !hovering);
    if (hovering) m_quickRow->show();
    m_hover.setTarget(hovering ? 1 : 0);
    m_ticker->restart();
    hoverFrame();
}

void RecentCard::hoverFrame() {
    m_overlay->update();
    for (QAbstractButton* button : std::as_const(m_quick)) button->update();
    if (!m_hovering && !m_hover.isMoving()) m_quickRow->hide();
}

double RecentCard::quickActionsPresence() const {
    return m_quickRow->isVisible() ? std::clamp(m_hover.value(), 0.0, 1.0) : 0.0;
}

void RecentCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_pressAt = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void RecentCard::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressAt && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressAt.reset();
        startDrag();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void RecentCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_pressAt && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressAt.reset();
    if (click) detach(CaptureOpener::open(m_path));
    QWidget::mouseReleaseEvent(event);
}

void RecentCard::startDrag() {
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(m_path)});
    drag->setMimeData(data);
    const QImage thumb = m_thumbnail->image();
    if (!thumb.isNull()) drag->setPixmap(QPixmap::fromImage(thumb.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    drag->exec(Qt::CopyAction);
}

// EmptyRecent

namespace {
constexpr double kEmptyPadding = 18;
constexpr double kEmptyIcon = 46;
const QString& emptyHint() {
    static const QString hint =
        QStringLiteral("Pick a capture above. Everything you take lands here, searchable by the text inside it.");
    return hint;
}
} // namespace

EmptyRecent::EmptyRecent(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(QStringLiteral("Nothing here yet"));
}

int EmptyRecent::heightForWidth(int width) const {
    const double textWidth = std::max(60.0, width - 2 * kEmptyPadding - kEmptyIcon - 16);
    const double text = QFontMetricsF(Brand::uiFont(15, QFont::Bold)).height() + 4 +
                        QFontMetricsF(Brand::uiFont(12.5))
                            .boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, emptyHint())
                            .height();
    return int(std::ceil(2 * kEmptyPadding + std::max(kEmptyIcon, text)));
}

QSize EmptyRecent::sizeHint() const { return {600, heightForWidth(600)}; }

void EmptyRecent::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Brand::isDark();
    const QRectF r(rect());
    p.fillPath(ThemePaint::continuousRect(r, 18), GlassCard::materialColor(dark));
    QLinearGradient rim(r.topLeft(), r.bottomLeft());
    rim.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.22f));
    rim.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.04f));
    p.setPen(QPen(QBrush(rim), 1));
    p.drawPath(ThemePaint::continuousRectInset(r, 18, 0.5));
    GradientIcon::paintTile(p, QRectF(kEmptyPadding, (height() - kEmptyIcon) / 2, kEmptyIcon, kEmptyIcon),
                            QStringLiteral("camera.aperture"), {Brand::blue(), Brand::sky()}, kEmptyIcon * 0.42);
    const QFont titleFont = Brand::uiFont(15, QFont::Bold);
    const QFont hintFont = Brand::uiFont(12.5);
    const double left = kEmptyPadding + kEmptyIcon + 16;
    const double textWidth = std::max(60.0, width() - left - kEmptyPadding);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const QRectF hint =
        QFontMetricsF(hintFont).boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, emptyHint());
    const double top = (height() - titleHeight - 4 - hint.height()) / 2;
    p.setFont(titleFont);
    p.setPen(Brand::primary(dark));
    p.drawText(QRectF(left, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Nothing here yet"));
    p.setFont(hintFont);
    p.setPen(Brand::secondary(dark));
    p.drawText(QRectF(left, top + titleHeight + 4, textWidth, hint.height()), Qt::AlignLeft | Qt::TextWordWrap,
               emptyHint());
}
