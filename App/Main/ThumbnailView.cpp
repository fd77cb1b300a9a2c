#include "Main/ThumbnailView.h"

#include "Main/Brand.h"
#include "Main/Motion.h"
#include "Main/ThumbnailStore.h"
#include "Platform/Appearance.h"
#include "Platform/Task.h"

#include <QPainter>
#include <cmath>

ThumbnailView::ThumbnailView(QWidget* parent, ThumbnailStore* store)
    : QWidget(parent), m_store(store ? store : &ThumbnailStore::shared()), m_alive(std::make_shared<bool>(true)) {
    m_ticker = new FrameTicker(this, [this] { return animating(); }, [this] { update(); });
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, [this] { update(); });
}

ThumbnailView::~ThumbnailView() { *m_alive = false; }

void ThumbnailView::setPath(const QString& path) {
    if (path == m_path && (!m_image.isNull() || m_loading)) return;
    m_path = path;
    load();
}

bool ThumbnailView::animating() const {
    if (!isVisible()) return false;
    return m_image.isNull() || (m_fadeStart && animationSeconds() - *m_fadeStart < kFadeSeconds);
}

double ThumbnailView::imageOpacity() const {
    if (m_image.isNull()) return 0;
    if (!m_fadeStart) return 1;
    return Easing::easeOut(std::clamp((animationSeconds() - *m_fadeStart) / kFadeSeconds, 0.0, 1.0));
}

void ThumbnailView::load() {
    const quint64 generation = ++m_generation;
    // Already in memory: shown at once, without a fade.
    const QImage hit = m_store->cached(m_path, m_maxPixels);
    if (!hit.isNull()) {
        m_image = hit;
        m_fadeStart.reset();
        m_loading = false;
        update();
        return;
    }
    // Otherwise made (or read from disk) and faded in. The work goes on
    // when the view goes away; its result is still cached.
    m_loading = true;
    m_ticker->restart();
    detach([](ThumbnailView* self, std::shared_ptr<bool> alive, ThumbnailStore* store, QString path, int maxPixels,
              quint64 generation) -> QCoro::Task<> {
        QCoro::Task<QImage> making = store->thumbnail(path, maxPixels); // a named task (g++ 12)
        QImage image = co_await making;
        if (!*alive || self->m_generation != generation) co_return;
        self->m_loading = false;
        if (!image.isNull()) {
            self->m_image = image;
            self->m_fadeStart = animationSeconds();
        }
        self->update();
        self->m_ticker->restart();
    }(this, m_alive, m_store, m_path, m_maxPixels, generation));
}

void ThumbnailView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r = QRectF(rect());
    const bool dark = Brand::isDark();
    p.fillRect(r, Brand::withOpacity(Brand::primary(dark), 0.06));
    if (!m_image.isNull()) {
        // Fill the view, keeping the aspect ratio; the overflow is cut.
        const QSizeF img = m_image.size();
        const double s = std::max(r.width() / img.width(), r.height() / img.height());
        const QSizeF drawn = img * s;
        const QRectF target(r.center().x() - drawn.width() / 2, r.center().y() - drawn.height() / 2, drawn.width(),
                            drawn.height());
        p.save();
        p.setClipRect(r);
        p.setOpacity(imageOpacity());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_image);
        p.restore();
        return;
    }
    // A small indeterminate spinner: twelve spokes, one bright, turning.
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = r.center();
    const double radius = std::min(8.0, std::min(r.width(), r.height()) / 4);
    const int lead = int(std::fmod(animationSeconds(), 1.0) * 12);
    for (int i = 0; i < 12; ++i) {
        const double a = i * M_PI / 6;
        const int age = (lead - i + 12) % 12;
        QColor spoke = Brand::withOpacity(Brand::primary(dark), 0.15 + 0.55 * (1 - age / 12.0));
        p.setPen(QPen(spoke, std::max(1.0, radius / 4), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * radius * 0.5, c + QPointF(std::cos(a), std::sin(a)) * radius);
    }
}
