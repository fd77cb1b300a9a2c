#include "Recording/VideoEditor/VideoStage.h"

#include "Main/Brand.h"
#include "Main/ThemeViews.h"
#include "Recording/PlayerView.h"
#include "Recording/VideoEditorModel.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QPainterPath rounded(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The hairline around the stage, drawn over the player.
class StageBorder : public QWidget {
public:
    explicit StageBorder(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, int(0.08 * 255)), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(rounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), VideoStage::kRadius));
    }
};

} // namespace

VideoStage::VideoStage(VideoEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_player(new PlayerView(&model.player(), this)),
      m_badge(new StatusPill(QStringLiteral("Studio"), Brand::sky(), false, this)), m_border(new StageBorder(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge->resize(m_badge->sizeHint());
    m_badge->move(kBadgeInset, kBadgeInset);
    m_badge->raise();
    m_border->raise();
    updateBadge();
    connect(&model, &VideoEditorModel::changed, this, [this] { updateBadge(); });
}

void VideoStage::updateBadge() { m_badge->setVisible(m_model.isStudioRecording()); }

void VideoStage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(rounded(rect(), kRadius), QColor(0, 0, 0, int(0.55 * 255)));
}

void VideoStage::resizeEvent(QResizeEvent*) {
    const QRect inner = rect().adjusted(kPlayerInset, kPlayerInset, -kPlayerInset, -kPlayerInset);
    m_player->setGeometry(inner);
    const QPainterPath clip = rounded(QRectF(QPointF(0, 0), QSizeF(inner.size())), kPlayerRadius);
    m_player->setMask(QRegion(clip.toFillPolygon().toPolygon()));
    m_border->setGeometry(rect());
}
