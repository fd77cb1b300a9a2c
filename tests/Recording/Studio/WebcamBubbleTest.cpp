// The camera bubble read back pixel by pixel: its sizes, the picture's
// scale, cut and mirror, the rim and the dropped shadow, what it does with
// pictures it cannot use, and the background blur around faces.

#include "Platform/FaceDetector.h"
#include "Recording/Studio/WebcamBubble.h"

#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <cmath>
#include <future>
#include <gtest/gtest.h>
#include <vector>

namespace inWebcamBubbleTest {

namespace {

const QColor kBody(128, 128, 128), kLeft(240, 220, 20), kRight(20, 220, 230), kCutA(230, 20, 20),
    kCutB(20, 20, 230);

// A camera picture whose middle square is grey with a yellow mark near its
// left (or top) edge and a cyan one near its right (or bottom) edge; what
// lies outside the middle square is red on one side and blue on the other.
QImage picture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(kBody);
    QPainter p(&image);
    const int side = std::min(size.width(), size.height());
    const bool wide = size.width() >= size.height();
    const int start = ((wide ? size.width() : size.height()) - side) / 2;
    const int m = side / 10;
    if (wide) {
        p.fillRect(0, 0, start, size.height(), kCutA);
        p.fillRect(start + side, 0, start + 1, size.height(), kCutB);
        p.fillRect(start + m, side / 2 - m / 2, m, m, kLeft);
        p.fillRect(start + side - 2 * m, side / 2 - m / 2, m, m, kRight);
    } else {
        p.fillRect(0, 0, size.width(), start, kCutA);
        p.fillRect(0, start + side, size.width(), start + 1, kCutB);
        p.fillRect(side / 2 - m / 2, start + m, m, m, kLeft);
        p.fillRect(side / 2 - m / 2, start + side - 2 * m, m, m, kRight);
    }
    return image;
}

// The bubble laid on a white-free dark frame of 1000 × 800.
QImage laid(const WebcamBubble::Bubble& b) {
    QImage frame(1000, 800, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(60, 60, 60));
    QPainter p(&frame);
    p.drawImage(b.origin, b.image);
    return frame;
}

// Saved for a look when FRAMELUX_TEST_ARTIFACTS names a folder.
void keep(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS");
    if (!folder.isEmpty()) image.save(folder + "/bubble-" + name + ".png");
}

int distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The bubble image's alpha at a frame point.
int alphaAt(const WebcamBubble::Bubble& b, QPointF at) {
    const QPoint p = at.toPoint() - b.origin;
    return b.image.rect().contains(p) ? qAlpha(b.image.pixel(p)) : 0;
}

} // namespace

TEST(WebcamBubble, Sizes) {
    struct Case {
        double width;
        WebcamShape shape;
        double radius, rim, sigma, offset;
    };
    for (const Case& c : {Case{400, WebcamShape::circle, 200, 7.2, 14, 10}, Case{400, WebcamShape::rounded, 88, 7.2, 14, 10},
                          Case{50, WebcamShape::circle, 25, 2, 1.75, 1.25}}) {
        const WebcamBubble::Sizes s = WebcamBubble::sizes(c.width, c.shape);
        EXPECT_NEAR(s.radius, c.radius, 1e-9) << c.width;
        EXPECT_NEAR(s.rim, c.rim, 1e-9) << c.width;
        EXPECT_NEAR(s.shadowSigma, c.sigma, 1e-9) << c.width;
        EXPECT_NEAR(s.shadowOffset, c.offset, 1e-9) << c.width;
    }
}

// Probes of the drawn bubble: the picture inside the shape, the white rim
// just outside it, the shadow below, and the picture's middle square only.
TEST(WebcamBubble, DrawsTheShapeRimAndShadow) {
    const QImage camera = picture({720, 720});
    struct Probe {
        QPointF at; // from the bubble's top left
        QColor colour;
    };
    struct Case {
        const char* name;
        double width;
        WebcamShape shape;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases{
        {"circle 400", 400, WebcamShape::circle,
         {{{200, 200}, kBody}, {{200 + 196, 200}, kBody}, {{200 + 203.6, 200}, Qt::white}, {{22, 22}, QColor(60, 60, 60)}}},
        {"rounded 400", 400, WebcamShape::rounded,
         {{{200, 200}, kBody}, {{28, 28}, kBody}, {{22, 22}, Qt::white}, {{400 + 3.6, 200}, Qt::white},
          {{-3.6, 300}, Qt::white}}},
        {"circle 50", 50, WebcamShape::circle,
         {{{25, 25}, kBody}, {{25 + 26, 25}, Qt::white}, {{25, -1}, Qt::white}, {{25 + 28.5, 25}, QColor(60, 60, 60)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF rect(300, 200, c.width, c.width);
        const WebcamBubble::Bubble b = WebcamBubble::draw(camera, rect, false, c.shape, false);
        ASSERT_FALSE(b.isNull());
        const QImage frame = laid(b);
        keep(frame, c.name);
        for (const Probe& p : c.probes) {
            const QPoint at = (rect.topLeft() + p.at).toPoint();
            const QColor got = frame.pixelColor(at);
            // The dark background probes lie outside the rim: the frame, or
            // the frame darkened by the shadow.
            if (p.colour == QColor(60, 60, 60))
                EXPECT_LE(got.red(), 60) << p.at.x() << "," << p.at.y();
            else
                EXPECT_LE(distance(got, p.colour), 12) << p.at.x() << "," << p.at.y() << " " << got.name().toStdString();
        }
    }

    // The shadow: black at 0.4 through the rim's shape, moved w × 0.025 down
    // and blurred with sigma w × 0.035. At the moved rim's edge half of its
    // 0.4, a sigma further out about 0.16 of it; above, the drop thins it.
    const QRectF rect(300, 200, 400, 400);
    const WebcamBubble::Bubble b = WebcamBubble::draw(camera, rect, false, WebcamShape::circle, false);
    const double rimBottom = rect.bottom() + 7.2, rimTop = rect.top() - 7.2, cx = rect.center().x();
    EXPECT_NEAR(alphaAt(b, {cx, rimBottom + 10}), 0.5 * 102, 5);
    EXPECT_NEAR(alphaAt(b, {cx, rimBottom + 10 + 14}), 0.1587 * 102, 5);
    EXPECT_NEAR(alphaAt(b, {cx, rimTop + 10 - 14}), 0.1587 * 102, 5);
    EXPECT_LT(alphaAt(b, {cx, rimTop - 14}), alphaAt(b, {cx, rimBottom + 14}) - 15);
    // The image reaches past the rim on every side.
    const QRect extent(b.origin, b.image.size());
    EXPECT_TRUE(extent.contains(rect.adjusted(-7.2 - 30, -7.2 - 30, 7.2 + 30, 7.2 + 40).toRect()));
}

// Landscape and portrait pictures fill the bubble with their middle square
// (the rest cut away); mirrored swaps the marks and keeps the place.
TEST(WebcamBubble, ScalesCentresAndMirrors) {
    struct Case {
        const char* name;
        QSize size;
        bool mirrored;
    };
    const QRectF rect(200, 150, 300, 300);
    for (const Case& c : {Case{"1280x720", {1280, 720}, false}, Case{"720x1280", {720, 1280}, false},
                          Case{"1280x720 mirrored", {1280, 720}, true}, Case{"640x480", {640, 480}, false}}) {
        SCOPED_TRACE(c.name);
        const QImage frame = laid(WebcamBubble::draw(picture(c.size), rect, c.mirrored, WebcamShape::rounded, false));
        const bool wide = c.size.width() >= c.size.height();
        // The marks lie 0.15 of the width in from the square's sides.
        const double near = 0.15 * 300, far = 300 - near;
        const QPointF first = wide ? QPointF(near, 150) : QPointF(150, near);
        const QPointF second = wide ? QPointF(far, 150) : QPointF(150, far);
        const QColor a = c.mirrored ? kRight : kLeft, z = c.mirrored ? kLeft : kRight;
        EXPECT_LE(distance(frame.pixelColor((rect.topLeft() + first).toPoint()), a), 12);
        EXPECT_LE(distance(frame.pixelColor((rect.topLeft() + second).toPoint()), z), 12);
        EXPECT_LE(distance(frame.pixelColor(rect.center().toPoint()), kBody), 12);
        // Nothing of what lies outside the middle square shows.
        int cut = 0;
        for (int y = int(rect.top()); y < int(rect.bottom()); ++y)
            for (int x = int(rect.left()); x < int(rect.right()); ++x) {
                const QColor p = frame.pixelColor(x, y);
                if (distance(p, kCutA) < 40 || distance(p, kCutB) < 40) ++cut;
            }
        EXPECT_EQ(cut, 0);
    }
}

// Pictures and rectangles it cannot use draw nothing; blur without a face
// draws exactly what no blur draws; many threads draw alike.
TEST(WebcamBubble, DegenerateInputsAndThreads) {
    const QImage camera = picture({1280, 720});
    const QRectF rect(10, 10, 200, 200);
    EXPECT_TRUE(WebcamBubble::draw(QImage(), rect, false, WebcamShape::circle, false).isNull());
    EXPECT_TRUE(WebcamBubble::draw(QImage(1, 1, QImage::Format_RGB32), rect, false, WebcamShape::circle, true).isNull());
    EXPECT_TRUE(WebcamBubble::draw(QImage(0, 720, QImage::Format_RGB32), rect, true, WebcamShape::circle, false).isNull());
    for (const QRectF& r : {QRectF(10, 10, 0, 0), QRectF(10, 10, -5, -5), QRectF(10, 10, qQNaN(), qQNaN()),
                            QRectF(qInf(), 10, 100, 100), QRectF(10, 10, 1e9, 1e9)})
        EXPECT_TRUE(WebcamBubble::draw(camera, r, false, WebcamShape::rounded, false).isNull()) << r.width();
    QImage painted(100, 100, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::black);
    QPainter p(&painted);
    WebcamBubble::draw(p, QImage(), rect, false, WebcamShape::circle, false);
    WebcamBubble::draw(p, camera, QRectF(0, 0, 0, 0), false, WebcamShape::circle, false);
    p.end();
    EXPECT_EQ(painted.pixel(50, 50), qRgb(0, 0, 0));

    const WebcamBubble::Bubble plain = WebcamBubble::draw(camera, rect, true, WebcamShape::circle, false);
    const WebcamBubble::Bubble blurred = WebcamBubble::draw(camera, rect, true, WebcamShape::circle, true);
    EXPECT_EQ(plain.origin, blurred.origin);
    EXPECT_TRUE(plain.image == blurred.image);

    std::vector<std::future<QImage>> drawing;
    for (int i = 0; i < 6; ++i)
        drawing.push_back(std::async(std::launch::async, [&, i] {
            return WebcamBubble::draw(camera, QRectF(10, 10, 200 + (i % 3), 200 + (i % 3)), true,
                                      WebcamShape::rounded, false)
                .image;
        }));
    std::vector<QImage> drawn;
    for (auto& d : drawing) drawn.push_back(d.get());
    for (int i = 3; i < 6; ++i) EXPECT_TRUE(drawn[size_t(i)] == drawn[size_t(i - 3)]) << i;
}

namespace {

// A fine checkerboard of random greys: all high frequencies.
QImage busy(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); y += 2)
        for (int x = 0; x < size.width(); x += 2) {
            const int g = int(random.bounded(256));
            for (int dy = 0; dy < 2 && y + dy < size.height(); ++dy)
                for (int dx = 0; dx < 2 && x + dx < size.width(); ++dx) image.setPixel(x + dx, y + dy, qRgb(g, g, g));
        }
    return image;
}

// The mean squared difference between horizontal neighbours in `area`.
double energy(const QImage& image, QRect area) {
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x) {
            const double d = qGray(image.pixel(x + 1, y)) - qGray(image.pixel(x, y));
            sum += d * d;
            ++n;
        }
    return n ? sum / n : 0;
}

double psnr(const QImage& a, const QImage& b, QRect area) {
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += d * d, ++n;
        }
    const double mse = sum / n;
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

// Around a given face: the face and the head around it sharp, the corners
// blurred, the edge between them soft rather than a step.
TEST(WebcamBubble, BlursAroundAGivenFace) {
    const QImage sharp = busy({1280, 720});
    const QRect face(560, 200, 160, 160);
    const QImage out = WebcamBubble::backgroundBlurred(sharp, {face});
    ASSERT_EQ(out.size(), sharp.size());
    EXPECT_GE(psnr(sharp, out, face), 45);
    const double before = energy(sharp, QRect(0, 0, 96, 96)), after = energy(out, QRect(0, 0, 96, 96));
    EXPECT_LT(after * 10, before) << before << " " << after;
    EXPECT_LT(energy(out, QRect(1180, 0, 96, 96)) * 10, energy(sharp, QRect(1180, 0, 96, 96)));
    // Under the face, the shoulders stay sharp down to the bottom.
    EXPECT_GE(psnr(sharp, out, QRect(600, 640, 80, 60)), 45);
    // Walking out from the face along its middle row, the sharpness falls
    // off over several steps.
    int between = 0;
    for (int x = 640; x > 300; x -= 8) {
        const double ratio = energy(out, QRect(x, 270, 8, 20)) / energy(sharp, QRect(x, 270, 8, 20));
        if (ratio > 0.15 && ratio < 0.85) ++between;
    }
    EXPECT_GE(between, 2);
    EXPECT_TRUE(WebcamBubble::backgroundBlurred(sharp, {}) == sharp);
}

// The real face finder on a portrait photograph in a busy 1280 × 720 frame.
TEST(WebcamBubble, BlursAroundAFoundFace) {
    const QString photo = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
    if (!QFile::exists(photo)) GTEST_SKIP() << photo.toStdString() << " is missing (package python3-skimage)";
    ASSERT_TRUE(QFile::exists(FaceDetector::cascadePath())) << "package opencv-data";
    QImage frame = busy({1280, 720});
    const QImage astronaut(photo);
    ASSERT_FALSE(astronaut.isNull());
    const QPoint at(384, 104);
    QPainter(&frame).drawImage(at, astronaut);
    const std::vector<QRect> faces = FaceDetector::faces(frame);
    ASSERT_FALSE(faces.empty());
    // The astronaut's face lies about 170–300 across and 60–210 down.
    EXPECT_TRUE(faces.front().intersects(QRect(at + QPoint(170, 60), QSize(130, 150))))
        << faces.front().x() << "," << faces.front().y();
    const QImage out = WebcamBubble::backgroundBlurred(frame);
    keep(out, "blurred");
    EXPECT_GE(psnr(frame, out, QRect(at + QPoint(180, 80), QSize(100, 110))), 35);
    EXPECT_LT(energy(out, QRect(0, 0, 96, 96)) * 10, energy(frame, QRect(0, 0, 96, 96)));
    EXPECT_LT(energy(out, QRect(1180, 600, 96, 96)) * 10, energy(frame, QRect(1180, 600, 96, 96)));

    QImage blank(1280, 720, QImage::Format_RGB32);
    blank.fill(QColor(90, 120, 150));
    EXPECT_TRUE(WebcamBubble::backgroundBlurred(blank) == blank);
}

} // namespace inWebcamBubbleTest
