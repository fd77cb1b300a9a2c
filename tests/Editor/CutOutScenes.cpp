#include "CutOutScenes.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <cmath>

namespace CutOutScenes {
namespace {

void paintBackdrop(QPainter& p, Backdrop backdrop, QSize size, QRandomGenerator& rng) {
    const QRect all(QPoint(0, 0), size);
    switch (backdrop) {
    case Backdrop::flat: p.fillRect(all, QColor(236, 238, 241)); break;
    case Backdrop::gradient: {
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, QColor(200, 220, 245));
        g.setColorAt(1, QColor(245, 225, 200));
        p.fillRect(all, g);
        break;
    }
    case Backdrop::noisy:
    case Backdrop::busy:
        p.fillRect(all, QColor(150, 160, 150));
        break;
    }
    if (backdrop == Backdrop::busy) {
        // Leaves and pebbles: many small muted shapes.
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 900; ++i) {
            const int g = 90 + int(rng.bounded(90));
            p.setBrush(QColor(g - 20 + int(rng.bounded(30)), g + int(rng.bounded(30)), g - 30 + int(rng.bounded(20))));
            const double r = 4 + rng.bounded(14.0);
            p.drawEllipse(QPointF(rng.bounded(double(size.width())), rng.bounded(double(size.height()))), r, r * 0.6);
        }
    }
}

void addNoise(QImage& image, int amount, QRandomGenerator& rng) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(rng.bounded(2 * amount + 1)) - amount;
            const QRgb c = row[x];
            row[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                          std::clamp(qBlue(c) + n, 0, 255));
        }
    }
}

// The subject outlines in a picture of `size`.
std::vector<QPainterPath> outlines(Subject subject, QSize size) {
    const double w = size.width(), h = size.height();
    std::vector<QPainterPath> paths;
    auto shape = [&](QRectF r, bool round) {
        QPainterPath path;
        if (round) path.addEllipse(r);
        else path.addRoundedRect(r, r.width() * 0.12, r.width() * 0.12);
        return path;
    };
    switch (subject) {
    case Subject::texturedShape: paths.push_back(shape(QRectF(w * 0.3, h * 0.22, w * 0.38, h * 0.55), true)); break;
    case Subject::twoShapes:
        paths.push_back(shape(QRectF(w * 0.1, h * 0.25, w * 0.3, h * 0.45), false));
        paths.push_back(shape(QRectF(w * 0.58, h * 0.3, w * 0.3, h * 0.42), true));
        break;
    case Subject::figure: {
        // A standing figure: head, body, arms and legs as thick strokes.
        QPainterPath skeleton;
        const double cx = w * 0.5;
        skeleton.moveTo(cx, h * 0.32);
        skeleton.lineTo(cx, h * 0.62);
        skeleton.moveTo(cx - w * 0.12, h * 0.42);
        skeleton.lineTo(cx + w * 0.12, h * 0.42);
        skeleton.moveTo(cx, h * 0.62);
        skeleton.lineTo(cx - w * 0.07, h * 0.85);
        skeleton.moveTo(cx, h * 0.62);
        skeleton.lineTo(cx + w * 0.07, h * 0.85);
        QPainterPathStroker stroker;
        stroker.setWidth(std::min(w, h) * 0.06);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        QPainterPath body = stroker.createStroke(skeleton);
        body.addEllipse(QPointF(cx, h * 0.24), std::min(w, h) * 0.08, std::min(w, h) * 0.08);
        paths.push_back(body.simplified());
        break;
    }
    case Subject::none: break;
    }
    return paths;
}

} // namespace

QString name(Backdrop backdrop) {
    switch (backdrop) {
    case Backdrop::flat: return QStringLiteral("flat");
    case Backdrop::gradient: return QStringLiteral("gradient");
    case Backdrop::noisy: return QStringLiteral("noisy");
    case Backdrop::busy: return QStringLiteral("busy");
    }
    return {};
}

Scene make(Backdrop backdrop, Subject subject, QSize size, quint32 seed) {
    QRandomGenerator rng(seed);
    Scene s;
    static const char* subjects[] = {"shape", "figure", "two", "blank"};
    s.name = name(backdrop) + QLatin1Char('-') + QLatin1String(subjects[int(subject)]);
    s.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    s.truth = QImage(size, QImage::Format_Grayscale8);
    s.truth.fill(0);
    QPainter p(&s.image);
    paintBackdrop(p, backdrop, size, rng);
    QPainter t(&s.truth);
    const std::vector<QPainterPath> paths = outlines(subject, size);
    const QColor colours[] = {QColor(200, 60, 40), QColor(40, 90, 190)};
    for (size_t i = 0; i < paths.size(); ++i) {
        // Texture: a base colour with bands of a darker and lighter shade.
        const QRectF box = paths[i].boundingRect();
        QLinearGradient g(box.topLeft(), box.bottomRight());
        const QColor c = colours[i % 2];
        for (int k = 0; k <= 8; ++k) g.setColorAt(k / 8.0, k % 2 ? c.darker(140) : c.lighter(115));
        p.fillPath(paths[i], g);
        t.fillPath(paths[i], Qt::white);
        s.extent = s.extent.united(box.toAlignedRect());
    }
    s.subjects = int(paths.size());
    p.end();
    t.end();
    // Binary truth: a pixel is the subject when it is mostly covered.
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = s.truth.scanLine(y);
        for (int x = 0; x < size.width(); ++x) row[x] = row[x] > 127 ? 255 : 0;
    }
    if (backdrop == Backdrop::noisy) addNoise(s.image, 28, rng);
    if (backdrop == Backdrop::busy) addNoise(s.image, 8, rng);
    return s;
}

double iou(const QImage& mask, const QImage& truth) {
    if (mask.size() != truth.size()) return 0;
    const QImage m = mask.format() == QImage::Format_Grayscale8 ? mask : mask.convertToFormat(QImage::Format_RGBA8888);
    const bool rgba = m.format() == QImage::Format_RGBA8888;
    qint64 both = 0, either = 0;
    for (int y = 0; y < truth.height(); ++y) {
        const uchar* a = m.constScanLine(y);
        const uchar* t = truth.constScanLine(y);
        for (int x = 0; x < truth.width(); ++x) {
            const bool in = (rgba ? a[4 * x + 3] : a[x]) > 127, truthIn = t[x] > 127;
            both += in && truthIn;
            either += in || truthIn;
        }
    }
    return either ? double(both) / double(either) : 1.0;
}

} // namespace CutOutScenes
