#pragma once
// Helpers shared by the benchmarks.

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>
#include <algorithm>

namespace BenchSupport {

// The best of several runs, in milliseconds.
template <typename Fn>
double bestOf(int runs, Fn fn) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// A screen full of detail (gradient and scattered text, and with grain a
// noisy photo-like corner): photographs compress poorly, and so does this.
inline QImage busyPicture(const QSize& size, bool grain = false) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(30, 60, 120));
    g.setColorAt(1, QColor(220, 120, 40));
    p.fillRect(image.rect(), g);
    auto* rng = QRandomGenerator::global();
    for (int i = 0; i < 4000; ++i) {
        p.setPen(QColor::fromRgb(rng->generate()));
        p.drawText(rng->bounded(size.width()), rng->bounded(size.height()), QStringLiteral("Framelux %1").arg(i));
    }
    p.end();
    if (grain)
        for (int y = 0; y < size.height() / 2; ++y)
            for (int x = 0; x < size.width() / 3; ++x)
                image.setPixel(x, y, 0xff000000u | (rng->generate() & 0x3f3f3f) | image.pixel(x, y));
    return image;
}

} // namespace BenchSupport
