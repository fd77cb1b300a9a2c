#include "Platform/PixelConvert.h"

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace inPixelConvertTest {

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

struct Planes {
    int width, height;
    std::vector<uint8_t> y, u, v;
    Planes(int w, int h) : width(w), height(h), y(size_t(w * h)), u(size_t(w * h / 4)), v(size_t(w * h / 4)) {}
};

Planes convert(const QImage& image) {
    Planes p(image.width(), image.height());
    PixelConvert::bgrxToI420(image.constBits(), int(image.bytesPerLine()), image.width(), image.height(), p.y.data(),
                             p.width, p.u.data(), p.width / 2, p.v.data(), p.width / 2);
    return p;
}

Planes convertWithSwscale(const QImage& image) {
    Planes p(image.width(), image.height());
    SwsContext* sws = sws_getContext(image.width(), image.height(), AV_PIX_FMT_BGR0, image.width(), image.height(),
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t* src[1] = {image.constBits()};
    const int srcStride[1] = {int(image.bytesPerLine())};
    uint8_t* dst[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int dstStride[3] = {p.width, p.width / 2, p.width / 2};
    sws_scale(sws, src, srcStride, 0, image.height(), dst, dstStride);
    sws_freeContext(sws);
    return p;
}

int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

} // namespace

// Flat colours give the standard limited-range BT.601 values.
TEST(PixelConvert, FlatColoursGiveTheStandardValues) {
    struct Case {
        QColor colour;
        int y, u, v;
    };
    const Case cases[] = {
        {Qt::black, 16, 128, 128},  {Qt::white, 235, 128, 128},     {QColor(255, 0, 0), 82, 90, 240},
        {QColor(0, 255, 0), 145, 54, 34}, {QColor(0, 0, 255), 41, 240, 110}, {QColor(128, 128, 128), 126, 128, 128},
    };
    for (const Case& c : cases) {
        QImage image(6, 4, QImage::Format_RGB32);
        image.fill(c.colour);
        const Planes p = convert(image);
        for (uint8_t y : p.y) EXPECT_NEAR(y, c.y, 1) << c.colour.name().toStdString();
        for (uint8_t u : p.u) EXPECT_NEAR(u, c.u, 1) << c.colour.name().toStdString();
        for (uint8_t v : p.v) EXPECT_NEAR(v, c.v, 1) << c.colour.name().toStdString();
    }
}

// A picture of gradients and sharp-edged blocks, at a width whose rows are
// not a multiple of the vector length, matches swscale's conversion: the
// same luma, chroma within a step or two where edges fall between its
// filter taps and the 2×2 means.
TEST(PixelConvert, MatchesSwscaleOnAPicture) {
    QImage image(198, 66, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x % 256, (y * 3) % 256, (x + y) % 256));
    QPainter painter(&image);
    painter.fillRect(QRect(20, 10, 40, 20), QColor(200, 30, 90));
    painter.fillRect(QRect(100, 30, 50, 30), QColor(10, 220, 240));
    painter.end();
    const Planes ours = convert(image);
    const Planes theirs = convertWithSwscale(image);
    EXPECT_LE(maxDifference(ours.y, theirs.y), 1);
    // Away from edges chroma agrees closely; at block edges the two
    // downsampling filters may differ by a fraction of the jump.
    int close = 0;
    for (size_t i = 0; i < ours.u.size(); ++i)
        close += std::abs(int(ours.u[i]) - int(theirs.u[i])) <= 2 && std::abs(int(ours.v[i]) - int(theirs.v[i])) <= 2;
    EXPECT_GE(double(close) / double(ours.u.size()), 0.9);
}

} // namespace inPixelConvertTest
