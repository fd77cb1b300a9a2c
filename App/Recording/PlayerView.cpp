#include "Recording/PlayerView.h"

#include "Platform/Task.h"
#include "Recording/MoviePlayer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kStripHeight = 40;
constexpr int kButtonSize = 28;
constexpr int kTimeWidth = 64;
constexpr int kMargin = 8;
constexpr double kAtEnd = 1e-3; // seconds from the end that count as there

QCoro::Task<> ignoreResult(QCoro::Task<bool> task) { co_await std::move(task); }

QCoro::Task<> announce(QPointer<PlayerView> view, double seconds, QCoro::Task<bool> seek) {
    const bool shown = co_await std::move(seek);
    if (view) emit view->scrubbed(seconds, shown);
}
} // namespace

PlayerView::PlayerView(MoviePlayer* player, QWidget* parent) : QWidget(parent), m_player(player) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 90);
    connect(m_player, &MoviePlayer::frameChanged, this, [this] {
        requestOutputSize();
        update();
    });
    connect(m_player, &MoviePlayer::timeChanged, this, [this] {
        if (m_controlsShown) update(controlsRect());
    });
    connect(m_player, &MoviePlayer::rateChanged, this, [this] {
        m_hideTimer.cancel();
        if (m_player->rate() > 0 && m_hovered) pointerMoved();
        updateControls();
        update(controlsRect());
    });
    connect(m_player, &MoviePlayer::itemChanged, this, [this] { update(); });
}

QString PlayerView::timeString(double seconds) {
    // Capped well inside 64 bits (about 30 million years) so the count converts.
    constexpr double kLongest = 1e15;
    const qint64 tenths =
        std::isfinite(seconds) ? qint64(std::floor(std::clamp(seconds, 0.0, kLongest) * 10 + 1e-6)) : 0;
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg((tenths / 10) % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

QRect PlayerView::pictureRect() const {
    const QSize picture = m_player->pictureSize();
    if (picture.isEmpty()) return rect();
    const QSize fitted = picture.scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

QRect PlayerView::controlsRect() const { return QRect(0, height() - kStripHeight, width(), kStripHeight); }

QRect PlayerView::playButtonRect() const {
    const QRect strip = controlsRect();
    return QRect(strip.left() + kMargin, strip.center().y() - kButtonSize / 2, kButtonSize, kButtonSize);
}

QRect PlayerView::scrubberRect() const {
    const QRect strip = controlsRect();
    const int left = playButtonRect().right() + kMargin + kTimeWidth;
    const int right = strip.right() - kMargin - kTimeWidth;
    return QRect(left, strip.top() + 8, std::max(1, right - left), strip.height() - 16);
}

void PlayerView::requestOutputSize() {
    if (m_player->pictureSize().isEmpty()) return;
    m_player->setVideoOutputSize(pictureRect().size() * devicePixelRatio());
}

void PlayerView::resizeEvent(QResizeEvent*) { requestOutputSize(); }

void PlayerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // Frames come at the picture's device size: drawn one to one.
    if (const QImage& frame = m_player->currentFrame(); !frame.isNull()) p.drawImage(QRectF(pictureRect()), frame);
    if (m_controlsShown) paintControls(p);
}

void PlayerView::paintControls(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(controlsRect(), QColor(0, 0, 0, 150));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const QRectF button = QRectF(playButtonRect()).adjusted(7, 6, -7, -6);
    if (m_player->rate() > 0) {
        const double bar = button.width() / 3;
        p.drawRect(QRectF(button.left(), button.top(), bar, button.height()));
        p.drawRect(QRectF(button.right() - bar, button.top(), bar, button.height()));
    } else {
        QPainterPath triangle;
        triangle.moveTo(button.topLeft());
        triangle.lineTo(button.right(), button.center().y());
        triangle.lineTo(button.bottomLeft());
        triangle.closeSubpath();
        p.drawPath(triangle);
    }
    const double duration = m_player->duration();
    const double now = m_player->currentTime();
    const QRect track = scrubberRect();
    const double fraction = duration > 0 ? std::clamp(now / duration, 0.0, 1.0) : 0;
    const QRectF groove(track.left(), track.center().y() - 2, track.width(), 4);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawRoundedRect(groove, 2, 2);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(groove.left(), groove.top(), groove.width() * fraction, groove.height()), 2, 2);
    p.drawEllipse(QPointF(groove.left() + groove.width() * fraction, groove.center().y()), 6, 6);
    p.setPen(Qt::white);
    const QRect strip = controlsRect();
    p.drawText(QRect(playButtonRect().right() + kMargin, strip.top(), kTimeWidth - 4, strip.height()),
               Qt::AlignVCenter | Qt::AlignLeft, timeString(now));
    p.drawText(QRect(track.right() + 4, strip.top(), kTimeWidth, strip.height()), Qt::AlignVCenter | Qt::AlignLeft,
               "-" + timeString(std::max(0.0, duration - now)));
}

void PlayerView::togglePlayback() {
    if (m_player->rate() > 0) {
        m_player->pause();
        return;
    }
    if (m_player->duration() > 0 && m_player->currentTime() >= m_player->duration() - kAtEnd) {
        auto rewind = m_player->seek(0);
        detach(ignoreResult(std::move(rewind)));
    }
    m_player->play();
}

void PlayerView::scrubTo(int x) {
    const QRect track = scrubberRect();
    const double fraction = std::clamp(double(x - track.left()) / track.width(), 0.0, 1.0);
    const double seconds = fraction * m_player->duration();
    auto seek = m_player->seek(seconds);
    detach(announce(this, seconds, std::move(seek)));
    update(controlsRect());
}

void PlayerView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    const bool onControls = m_controlsShown && controlsRect().contains(at);
    pointerMoved();
    if (!onControls) {
        togglePlayback();
    } else if (playButtonRect().adjusted(-4, -4, 4, 4).contains(at)) {
        togglePlayback();
    } else if (scrubberRect().adjusted(-6, -8, 6, 8).contains(at)) {
        m_scrubbing = true;
        scrubTo(at.x());
    }
}

void PlayerView::mouseMoveEvent(QMouseEvent* event) {
    pointerMoved();
    if (m_scrubbing) scrubTo(event->position().toPoint().x());
}

void PlayerView::mouseReleaseEvent(QMouseEvent*) {
    m_scrubbing = false;
    updateControls();
}

void PlayerView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        togglePlayback();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlayerView::enterEvent(QEnterEvent*) { pointerMoved(); }

void PlayerView::leaveEvent(QEvent*) {
    m_hovered = false;
    m_hideTimer.cancel();
    updateControls();
}

void PlayerView::pointerMoved() {
    m_hovered = true;
    m_hideTimer.cancel();
    updateControls();
    if (m_player->rate() > 0)
        m_hideTimer = Clock::current().schedule(kHideControlsMs, [this] {
            m_hovered = false;
            updateControls();
        });
}

void PlayerView::updateControls() {
    const bool shown = m_player->rate() == 0 || m_hovered || m_scrubbing;
    if (shown == m_controlsShown) return;
    m_controlsShown = shown;
    update();
}
