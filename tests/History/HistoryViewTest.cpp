// The history view offscreen: its look in both appearances, and cells
// that show every change of their state although painted cells are reused.

#include "History/HistoryCell.h"
#include "History/HistoryGrid.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "History/HistoryView.h"
#include "Platform/Appearance.h"
#include "Platform/SystemSymbols.h"
#include "TestSupport.h"

#include <QDir>
#include <algorithm>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace inHistoryViewTest {

namespace {

struct HistoryViewLook : ::testing::Test {
    FakeAppearance appearance{Appearance::Scheme::light};
    void SetUp() override {
        Appearance::setCurrent(&appearance);
        SystemSymbols::setUseTheme(false);
    }
    void TearDown() override {
        Appearance::setCurrent(nullptr);
        SystemSymbols::setUseTheme(true);
    }
};

} // namespace

// The grid's scroll handle stands out from its track in the light and the
// dark appearance, and follows a switch between them.
TEST_F(HistoryViewLook, ScrollHandleStandsOutInBothAppearances) {
    HistoryView view;
    view.resize(900, 600);
    QScrollBar* bar = view.grid()->verticalScrollBar();
    for (const auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark, Appearance::Scheme::light}) {
        appearance.setScheme(scheme);
        QScrollBar shown(Qt::Vertical);
        shown.setStyleSheet(bar->styleSheet());
        shown.setRange(0, 900);
        shown.setPageStep(100);
        shown.setValue(0);
        shown.resize(bar->sizeHint().width(), 400);
        const QImage img = shown.grab().toImage();
        const int x = img.width() / 2;
        const QColor handle = img.pixelColor(x, 12), track = img.pixelColor(x, 380);
        const QColor window = HistoryView::themePalette(scheme == Appearance::Scheme::dark).color(QPalette::Window);
        const bool dark = scheme == Appearance::Scheme::dark;
        EXPECT_GE(std::abs(handle.lightness() - track.lightness()), 45) << (dark ? "dark" : "light");
        EXPECT_LE(std::abs(track.lightness() - window.lightness()), 4) << (dark ? "dark" : "light");
    }
}

namespace {

// The grid's viewport as it paints now.
QImage shot(HistoryView& view) {
    TestSupport::spin(30); // layouts settle (the buttons of a selection come and go)
    QWidget* viewport = view.grid()->viewport();
    viewport->repaint();
    return viewport->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

TEST_F(HistoryViewLook, ReusedCellsFollowSelectionKeepAndAppearance) {
    const QString dir = HistoryManager::shared().directory();
    QDir().mkpath(dir);
    for (int i = 0; i < 6; ++i) {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 50, 200, 220));
        ASSERT_TRUE(image.save(dir + QStringLiteral("/Shot %1.png").arg(i)));
    }
    HistoryView view;
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.items().size() == 6; }));
    HistoryGrid* grid = view.grid();
    // Thumbnails first, so nothing changes underneath the comparisons.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        shot(view);
        return grid->requestsInFlight() == 0;
    }, 10000));
    TestSupport::spin(50);
    const QImage plain = shot(view);
    EXPECT_EQ(shot(view), plain); // a repaint from reused cells is the same picture

    const QString first = view.visible()[0];
    const QRect cell = grid->cellRect(0).toAlignedRect();
    view.toggle(first);
    const QImage selected = shot(view);
    EXPECT_NE(selected.copy(cell), plain.copy(cell));
    EXPECT_EQ(selected.copy(grid->cellRect(1).toAlignedRect()), plain.copy(grid->cellRect(1).toAlignedRect()));
    view.toggle(first);
    EXPECT_EQ(shot(view), plain);

    HistoryIndex::shared().setKeep(true, first);
    TestSupport::spin(20);
    EXPECT_NE(shot(view).copy(cell), plain.copy(cell)); // the Keep badge
    HistoryIndex::shared().setKeep(false, first);
    TestSupport::spin(20);
    EXPECT_EQ(shot(view), plain);

    appearance.setScheme(Appearance::Scheme::dark);
    const QImage dark = shot(view);
    const QPoint base(cell.center().x(), cell.bottom() - 3); // the cell's own fill, under no text
    EXPECT_LT(QColor(dark.pixel(base)).lightness() + 60, QColor(plain.pixel(base)).lightness());
    appearance.setScheme(Appearance::Scheme::light);
    EXPECT_EQ(shot(view), plain);
}

// A search makes the cells taller and clearing it makes them short again,
// painted over the same pictures: each look matches a fresh view's.
TEST_F(HistoryViewLook, CellsPaintedOverAcrossSearchesMatchAFreshView) {
    const QString dir = HistoryManager::shared().directory();
    QDir().mkpath(dir);
    QStringList boards;
    for (int i = 0; i < 6; ++i) {
        QImage image(240 + 30 * i, 160, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 50, 180, 200));
        boards << dir + QStringLiteral("/Board %1.png").arg(i);
        ASSERT_TRUE(image.save(boards.back()));
    }
    const auto opened = [&](HistoryView& view, const QString& query) {
        view.resize(900, 600);
        view.show();
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return std::all_of(boards.begin(), boards.end(), [&](const QString& b) { return view.items().contains(b); });
        }));
        view.setQuery(query);
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            shot(view);
            return view.grid()->requestsInFlight() == 0;
        }, 10000));
        TestSupport::spin(50);
        return shot(view);
    };
    HistoryView view;
    const QImage plain = opened(view, QString());
    struct Step {
        QString query;
        int shown;
    };
    const int all = int(view.items().size()); // with captures other tests left
    for (const Step& step : {Step{"board", 6}, Step{"board 3", 1}, Step{"", all}, Step{"board", 6}}) {
        SCOPED_TRACE(step.query.toStdString());
        view.setQuery(step.query);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return view.visible().size() == step.shown; }));
        const QImage painted = shot(view);
        HistoryView fresh;
        EXPECT_EQ(painted, opened(fresh, step.query));
        if (!step.query.isEmpty()) EXPECT_NE(painted, plain);
    }
    // Cleared, the cells ask for their pictures again: the look is taken
    // once they have come (a busy machine takes a while).
    view.setQuery(QString());
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        shot(view);
        return view.grid()->requestsInFlight() == 0;
    }, 10000));
    EXPECT_EQ(shot(view), plain);
}

// Captures of every shape show their picture in the cell: a scrolling
// capture far taller than the box shows its top across the whole box (its
// blue heading, sharp), not a sliver of the whole page; others fit the box.
TEST_F(HistoryViewLook, TallCapturesShowTheirTopAcrossTheCell) {
    const QString dir = HistoryManager::shared().directory();
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    // A page: a blue heading, then black lines of text on white.
    const auto page = [](QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.fillRect(0, 0, size.width(), 400, QColor(20, 60, 200));
        for (int y = 420; y < size.height(); y += 24) p.fillRect(10, y, size.width() - 20, 10, Qt::black);
        return image;
    };
    struct Case {
        QSize size;
        double blueShare; // of a row in the box's top quarter, at least
    };
    for (const Case& c : {Case{{537, 7611}, 0.9}, Case{{300, 20000}, 0.9}, Case{{537, 700}, 0.2}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.size.width()).arg(c.size.height()).toStdString());
        const QString file = dir + QStringLiteral("/Scrolling %1.png").arg(c.size.height());
        ASSERT_TRUE(page(c.size).save(file));
        HistoryView view;
        view.resize(900, 600);
        view.show();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return view.items().size() == 1; }));
        HistoryGrid* grid = view.grid();
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            shot(view);
            return grid->requestsInFlight() == 0;
        }, 10000));
        const QImage image = shot(view);
        const QRect box = HistoryCell::thumbnailRect(grid->cellRect(0)).toAlignedRect().adjusted(8, 4, -8, 0);
        int blue = 0;
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c2 = image.pixelColor(x, box.top() + box.height() / 4);
            blue += c2.blue() > 150 && c2.red() < 90;
        }
        EXPECT_GE(blue, c.blueShare * box.width()) << blue << " of " << box.width();
        QFile::remove(file);
    }
}

} // namespace inHistoryViewTest
