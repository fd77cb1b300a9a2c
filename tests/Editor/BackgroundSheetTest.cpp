// The background styles against a reference sheet that was looked at by eye:
// the fifteen picker styles and the glass layers over one, two and three
// colours (on mid grey), 80 x 100 each, in a 480 x 300 sheet. Regenerate the
// reference with FRAMELUX_UPDATE_GOLDEN=1 after a deliberate change, and
// look at it before committing.

#include "Editor/BackgroundStyle.h"
#include "TestSupport.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

namespace inBackgroundSheetTest {

namespace {

QImage sheet() {
    QImage img(480, 300, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const QSizeF tile(80, 100);
    int i = 0;
    auto next = [&] {
        const QRectF r(QPointF((i % 6) * tile.width(), (i / 6) * tile.height()), tile);
        ++i;
        return r;
    };
    for (BackgroundStyle s : BackgroundStyles::pickerCases()) BackgroundStyles::draw(s, p, next());
    const QList<QColor> tarnwick = BackgroundStyles::swatchColors(BackgroundStyle::tarnwick);
    for (int n = 1; n <= 3; ++n) {
        const QRectF r = next();
        p.fillRect(r, QColor(128, 128, 128));
        BackgroundStyles::drawGlassLayers(p, r, tarnwick.mid(0, n));
    }
    p.end();
    return img;
}

} // namespace

TEST(BackgroundStyle, MatchesTheReferenceSheet) {
    const QString path = TestSupport::fixture("editor/background-sheet.png");
    const QImage ours = sheet();
    if (qEnvironmentVariableIsSet("FRAMELUX_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(ours.save(path));
    }
    const QImage reference = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(reference.isNull()) << "no reference sheet at " << path.toStdString();
    ASSERT_EQ(reference.size(), ours.size());
    int worst = 0, off = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb a = ours.pixel(x, y), b = reference.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            worst = std::max(worst, d);
            off += d > 2;
        }
    EXPECT_LE(worst, 6);
    EXPECT_LE(off, ours.width() * ours.height() / 200); // under 0.5 % of pixels off by more than 2
}

} // namespace inBackgroundSheetTest
