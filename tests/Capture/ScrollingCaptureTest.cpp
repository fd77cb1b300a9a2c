// The scrolling capture against a fake screen that shows a long page and
// scrolls it by a fixed distance per wheel click: the stitched result is
// compared pixel by pixel with the page rendered whole.

#include "Capture/FrameMatching.h"
#include "Capture/ScrollStitcher.h"
#include "Capture/ScrollerRemoval.h"
#include "Capture/ScrollingCaptureController.h"
#include "Platform/AccessibleTree.h"
#include "Platform/Clock.h"
#include "Platform/SyntheticScroll.h"
#include "ScrollPage.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <gtest/gtest.h>

namespace inScrollingCaptureTest {

namespace {

namespace R = ScrollerRemoval;
namespace FM = FrameMatching;
using ScrollPage::Style;

// Counts the pixels that differ (a size mismatch counts as everything).
qint64 differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return qint64(std::max(a.width() * a.height(), b.width() * b.height()));
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 n = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) n += p[c] != q[c];
    }
    return n;
}

QCoro::Task<> runInto(ScrollingCaptureController* controller, std::optional<std::optional<QImage>>* out) {
    auto running = controller->run();
    std::optional<QImage> image = co_await std::move(running);
    *out = std::move(image);
}

// One capture of the fake page, time moving by hand.
struct Capture {
    ManualClock clock;
    ScrollPage::Screen screen;
    FakeSyntheticScroll scroller;
    FakeAccessibleTree tree; // nothing answers unless a test says so
    std::optional<ScrollingCaptureController> controller;
    std::optional<std::optional<QImage>> result;
    QCoro::Task<> task;

    explicit Capture(Style style, ScrollAxis axis = ScrollAxis::vertical, bool overlay = false) : screen(style) {
        Clock::setCurrent(&clock);
        ScreenSource::setCurrent(&screen);
        SyntheticScroll::setCurrent(&scroller);
        AccessibleTree::setCurrent(&tree);
        scroller.overlay = overlay;
        scroller.onScroll = [this](int clicks, bool sideways) { screen.scroll(clicks, sideways); };
        ScrollingCaptureController::Target target;
        target.display = screen.display;
        controller.emplace(screen.viewRect(), target, axis);
    }
    ~Capture() {
        Clock::setCurrent(nullptr);
        ScreenSource::setCurrent(nullptr);
        SyntheticScroll::setCurrent(nullptr);
        AccessibleTree::setCurrent(nullptr);
    }
    // Runs to the end (at most a few minutes of fake time). Time moves only
    // while the capture waits on the clock: while matching runs on a worker
    // it stands still, so a slow machine sees the same timeline as a fast one.
    std::optional<QImage> run() {
        task = runInto(&*controller, &result);
        for (int i = 0; i < 15000 && !result; ++i) {
            if (clock.pendingTimers() > 0) clock.advance(20);
            QCoreApplication::processEvents();
            if (!result) QThread::usleep(200);
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(result.has_value()) << "the capture never ended";
        return result ? *result : std::nullopt;
    }
};

} // namespace

// Whether the image is the page's first lines down to its footer, then the
// footer: what a capture that ended early shows, `height` lines in all.
::testing::AssertionResult isPrefixOfPage(const QImage& image, const Style& style, int height) {
    if (image.height() != height || image.width() != style.width)
        return ::testing::AssertionFailure() << image.width() << "x" << image.height() << ", not " << style.width << "x"
                                             << height;
    const QImage whole = ScrollPage::dump(style);
    const int content = height - style.footer;
    const qint64 top = differing(image.copy(0, 0, style.width, content), whole.copy(0, 0, style.width, content));
    const qint64 bottom = differing(image.copy(0, content, style.width, style.footer),
                                    whole.copy(0, whole.height() - style.footer, style.width, style.footer));
    if (top != 0 || bottom != 0)
        return ::testing::AssertionFailure() << top << " pixels differ above the footer, " << bottom << " in it";
    return ::testing::AssertionSuccess();
}

// --- Matching ----------------------------------------------------------

TEST(FrameMatching, MeasuresKnownMovementsBetweenTheBands) {
    Style style;
    const QImage page = ScrollPage::content(style);
    // movement, start position: short and long moves, moves over the
    // repeated rows, a move longer than half the view.
    for (const auto& [moved, from] : std::vector<std::pair<int, int>>{{17, 0}, {47, 300}, {120, 900}, {200, 100}, {60, 960}}) {
        const QImage a = ScrollPage::frame(style, page, from, false), b = ScrollPage::frame(style, page, from + moved, false);
        const int lead = FM::frozenLeadingPixels(a, b, false), trail = FM::frozenTrailingPixels(a, b, false);
        // The bands end where the rows' plain top and bottom edges stop
        // matching too, at full resolution.
        EXPECT_TRUE(lead >= style.header && lead <= style.header + 4) << moved << ": " << lead;
        EXPECT_TRUE(trail >= style.footer && trail <= style.footer + 4) << moved << ": " << trail;
        double off = FM::offset(a, b, false, lead, trail);
        if (std::abs(off - moved) > 8) off = FM::bestOffset(a, b, false, lead, trail, off, style.view / 1.15);
        EXPECT_NEAR(off, moved, 8) << "from " << from;
        EXPECT_EQ(FM::refine(a, b, false, lead, trail, off, 8), moved) << "from " << from;
        EXPECT_TRUE(FM::overlapMatches(a, b, moved, false, lead, trail + 8));
        EXPECT_FALSE(FM::overlapMatches(a, ScrollPage::frame(style, page, from + moved + 90, false), moved, false, lead,
                                        trail + 8))
            << "a jump past the measured move";
    }
}

// A terminal: short numbered lines on white, a classic bar's track and a
// dark band below the window that stand still. The sample grid sees too
// little of the lines change, and the still parts outweigh them in a plain
// correlation; the first step's search must still find the movement.
ScrollPage::Style terminalStyle() {
    Style s;
    s.terminal = true;
    s.firstNumber = 100;
    s.rowHeight = 19;
    s.rows = 160;
    s.header = 0;
    s.footer = 20;
    s.view = 19 * 30;
    s.classicBar = true;
    return s;
}

TEST(FrameMatching, SparseTextOverStillParts) {
    const Style style = terminalStyle();
    const QImage page = ScrollPage::content(style);
    for (const int from : {0, 19 * 40, 19 * 41 + 7}) {
        const QImage a = ScrollPage::frame(style, page, from, false), b = ScrollPage::frame(style, page, from + 95, false);
        const int lead = FM::frozenLeadingPixels(a, b, false), trail = FM::frozenTrailingPixels(a, b, false);
        EXPECT_TRUE(trail >= style.footer && trail < style.footer + style.rowHeight) << from << ": " << trail;
        const double off = FM::offset(a, b, false, lead, trail);
        EXPECT_NEAR(off, 95, 3) << from;
        // The first step knows nothing of the distance and searches the whole view.
        const double expected = (a.height() - lead - trail - 8) / 1.15;
        EXPECT_NEAR(FM::bestOffset(a, b, false, lead, trail, off, expected), 95, 0.5) << from;
        if (from == 0) EXPECT_EQ(FM::bestOffset(a, b, false, lead, trail, 1, expected), 95);
        EXPECT_EQ(FM::refine(a, b, false, lead, trail, 95, 8), 95) << from;
    }
    // The last step of a real GTK text view (short numbered lines, an
    // overlay knob, a text cursor appearing at the end): the phase
    // correlation says 3; only 213 lines the rows up, with every shift
    // scoring low on the plain page.
    const QImage before(TestSupport::fixture("scrolling/text-view-before.png")),
        after(TestSupport::fixture("scrolling/text-view-after.png"));
    ASSERT_FALSE(before.isNull() || after.isNull());
    EXPECT_EQ(FM::bestOffset(before, after, false, 4, 6, 3, 315), 213);
}

// Lines that differ only in their numbers: at no shift do the frames look
// alike enough to pass for a still view, and the shift is found only with
// every position of the lines compared.
TEST(FrameMatching, LinesThatDifferOnlyInTheirNumbers) {
    Style style;
    style.list = true;
    style.rows = 100;
    style.width = 420;
    style.header = 140;
    style.view = 360;
    style.footer = 140;
    style.wideBy = 100;
    const QImage page = ScrollPage::content(style);
    const QImage a = ScrollPage::frame(style, page, 0, false), b = ScrollPage::frame(style, page, 200, false);
    const int lead = FM::frozenLeadingPixels(a, b, false), trail = FM::frozenTrailingPixels(a, b, false);
    EXPECT_TRUE(lead >= 140 && lead < 140 + style.rowHeight) << lead;
    EXPECT_TRUE(trail >= 140 && trail < 140 + style.rowHeight) << trail;
    EXPECT_EQ(FM::bestOffset(a, b, false, lead, trail, FM::offset(a, b, false, lead, trail), 360 / 1.15), 200);
    EXPECT_GT(FM::changedShare(a, b, false, lead, trail), 0.4);
    EXPECT_EQ(FM::changedShare(a, a, false, lead, trail), 0);
    EXPECT_EQ(FM::drift(a, b, false, lead, trail, 200, 24), 0);
    // Moved 10 pixels sideways too.
    const QImage c = ScrollPage::frame(style, page, 47, false, 10);
    EXPECT_EQ(FM::drift(a, c, false, lead, trail, 47, 24), 10);
}

// A frame that jumped far ahead of the last (a terminal sent to its end by
// a key) shares no lines with it; on sparse text the best shift still
// scores low, but no better than most shifts, and is no clear match. The
// true movement of each page is one.
TEST(FrameMatching, AFrameThatJumpedFarAheadIsNoClearMatch) {
    Style list;
    list.list = true;
    list.rows = 100;
    list.width = 420;
    struct Case {
        const char* name;
        Style style;
        int from, moved, jumpedTo;
    };
    for (const Case& c : {Case{"terminal", terminalStyle(), 19 * 54, 19 * 17, 19 * 130},
                          Case{"terminal, a short jump past", terminalStyle(), 0, 47, 19 * 40},
                          Case{"numbered list", list, 200, 188, 1600},
                          Case{"coloured rows", Style{}, 300, 188, 2000}}) {
        SCOPED_TRACE(c.name);
        const QImage page = ScrollPage::content(c.style);
        const QImage last = ScrollPage::frame(c.style, page, c.from, false);
        const QImage next = ScrollPage::frame(c.style, page, c.from + c.moved, false);
        const QImage jumped = ScrollPage::frame(c.style, page, c.jumpedTo, false);
        const int lead = FM::frozenLeadingPixels(last, next, false), trail = FM::frozenTrailingPixels(last, next, false);
        EXPECT_TRUE(FM::clearMatch(FM::matchContrast(last, next, false, lead, trail, c.moved)));
        // Whatever shift the search settles on for the jumped frame.
        const double expected = c.moved;
        const int found = int(std::lround(FM::refine(
            last, jumped, false, lead, trail,
            FM::bestOffset(last, jumped, false, lead, trail, FM::offset(last, jumped, false, lead, trail), expected), 8)));
        const FM::MatchContrast contrast = FM::matchContrast(last, jumped, false, lead, trail, found);
        EXPECT_FALSE(FM::clearMatch(contrast)) << "shift " << found << ": " << contrast.atShift << " against "
                                               << contrast.typical;
        for (const int s : {c.moved, int(c.moved * 1.1)})
            EXPECT_FALSE(FM::clearMatch(FM::matchContrast(last, jumped, false, lead, trail, s))) << s;
    }
}

TEST(FrameMatching, FrozenBandsEdgeCases) {
    Style style;
    const QImage page = ScrollPage::content(style);
    const QImage a = ScrollPage::frame(style, page, 0, false);
    EXPECT_EQ(FM::frozenLeadingPixels(a, a, false), 0);
    EXPECT_EQ(FM::frozenTrailingPixels(a, a, false), 0);
    EXPECT_EQ(FM::offset(a, a, false, 0, 0), 0);
    Style tall = style;
    tall.header = 140; // 40 % of the frame: not a band
    const QImage b = ScrollPage::frame(tall, page, 0, false), c = ScrollPage::frame(tall, page, 40, false);
    EXPECT_EQ(FM::frozenLeadingPixels(b, c, false), 0);
    // Frames of different sizes.
    EXPECT_EQ(FM::frozenLeadingPixels(a, b, false), 0);
    EXPECT_EQ(FM::refine(a, b, false, 0, 0, 2.4, 8), 2.4);
    EXPECT_EQ(FM::bestOffset(a, b, false, 0, 0, 5, 10), 5);
    EXPECT_FALSE(FM::sameScroll(a, b, 0, 10, false));
    // The band is left out of the comparison; the larger side is checked.
    QImage marked = a.copy();
    QPainter(&marked).fillRect(QRect(style.width - 12, 0, 12, a.height()), Qt::red);
    EXPECT_TRUE(FM::sameScroll(a, marked, style.width - 12, style.width, false));
    EXPECT_FALSE(FM::sameScroll(a, ScrollPage::frame(style, page, 30, false), style.width - 12, style.width, false));
}

// --- Scroller removal --------------------------------------------------

TEST(ScrollerRemoval, SmallRules) {
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_FALSE(R::differ(Bytes{0, 0, 0}, Bytes{11, 0, 0}));
    EXPECT_TRUE(R::differ(Bytes{0, 0, 0}, Bytes{11, 0, 11}));
    EXPECT_FALSE(R::differ(Bytes{0, 0, 0}, Bytes{10, 10, 10}));

    const auto bandOf = [](int length, int width, std::uint8_t value) {
        return R::Band{Bytes(std::size_t(length) * width, value), length, width};
    };
    EXPECT_EQ(R::fallbackSigns(bandOf(2, 3, 127)), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(R::fallbackSigns(bandOf(2, 3, 128)), (std::vector<int>{-1, -1, -1}));

    // Three differing lines are too few; four give a sign per position,
    // 0 where the median difference is small.
    R::Band clean = bandOf(10, 3, 100), dirty = clean;
    for (int r = 0; r < 4; ++r) {
        dirty.data[r * 3 + 0] = 60;  // darker knob
        dirty.data[r * 3 + 1] = 103; // below the threshold
        dirty.data[r * 3 + 2] = 140; // lighter
    }
    EXPECT_EQ(R::knobSigns(dirty, clean), (std::vector<int>{-1, 0, 1}));
    dirty.data[3 * 3 + 0] = 100;
    dirty.data[3 * 3 + 2] = 100;
    EXPECT_FALSE(R::knobSigns(dirty, clean));
    EXPECT_FALSE(R::knobSigns(dirty, bandOf(9, 3, 100)));

    // Hot columns need 51 compared lines; the first of equal runs wins;
    // runs of one position or wider than maxWidth are refused.
    const auto moving = [&](int length, std::vector<std::pair<int, int>> runs) {
        R::Band a = bandOf(length, 20, 200), b = a;
        for (int r = 0; r < length; ++r)
            for (const auto& [lo, hi] : runs)
                for (int c = lo; c < hi; ++c) a.data[r * 20 + c] = std::uint8_t((r % 2) * 100);
        return std::vector<R::Band>{b, a};
    };
    EXPECT_FALSE(R::knobColumns(moving(110, {{2, 8}}), {0, 60}, 0, 0, 16)); // 50 lines compared
    EXPECT_EQ(R::knobColumns(moving(111, {{2, 8}, {12, 18}}), {0, 60}, 0, 0, 16), (R::Range{2, 8}));
    EXPECT_FALSE(R::knobColumns(moving(111, {{4, 5}}), {0, 60}, 0, 0, 16));
    EXPECT_FALSE(R::knobColumns(moving(111, {{2, 8}}), {0, 60}, 0, 0, 5));

    // The track walk includes one border position and stops after it.
    R::Band bar = bandOf(40, 12, 230);
    for (int r = 0; r < 40; ++r) {
        bar.data[r * 12 + 3] = 190; // border
        for (int c = 0; c < 3; ++c) bar.data[r * 12 + c] = std::uint8_t(r * 6); // content
    }
    EXPECT_EQ(R::track(R::Range{7, 10}, bar, true, 12, 1), (R::Range{3, 10}));
    EXPECT_EQ(R::track(R::Range{7, 12}, bar, true, 12, 0), (R::Range{4, 12})); // reference outside: knob's first
}

TEST(ScrollerRemoval, PatchesAndComposition) {
    using Bytes = std::vector<std::uint8_t>;
    // Two frames 10 lines apart; the knob (dark) sits on lines 20..25 of frame 0.
    R::Band f0{Bytes(60 * 4, 200), 60, 4}, f1 = f0;
    for (int r = 20; r < 26; ++r)
        for (int c = 0; c < 4; ++c) f0.data[r * 4 + c] = 40;
    const std::vector<int> positions{0, 10};
    const std::vector<R::Piece> pieces{{0, 0, 50}, {1, 40, 10}};
    const std::vector<int> signs{-1, -1, -1, -1};
    EXPECT_EQ(R::patches({f0, f1}, positions, pieces, signs, 0, 8, std::nullopt),
              (std::vector<R::Patch>{{1, 10, 20, 6}}));
    // Pieces of the clean frame are never patched; a line inside the
    // leading band only from the clean frame.
    EXPECT_EQ(R::patches({f0, f1}, positions, {{1, 40, 10}}, signs, 0, 8, 1), std::vector<R::Patch>{});
    EXPECT_EQ(R::patches({f0, f1}, positions, {{0, 0, 50}}, signs, 22, 8, 1),
              (std::vector<R::Patch>{{1, 20, 20, 2}}));

    // Composition with no patches is the plain stitch; horizontal bands are transposed.
    QImage a(30, 20, QImage::Format_ARGB32_Premultiplied), b = a;
    a.fill(Qt::red);
    b.fill(Qt::blue);
    const QImage plain = R::plain({a, b}, {{0, 0, 15}, {1, 5, 15}}, false);
    EXPECT_EQ(plain.size(), QSize(30, 30));
    EXPECT_EQ(differing(R::compose({a, b}, {{0, 0, 15}, {1, 5, 15}}, {}, R::Range{0, 4}, false), plain), 0);
    EXPECT_EQ(QColor(plain.pixel(0, 14)), QColor(Qt::red));
    EXPECT_EQ(QColor(plain.pixel(0, 15)), QColor(Qt::blue));
    EXPECT_EQ(differing(R::plain({a}, {{0, 0, 0}}, false), a), 0);
    const std::optional<R::Band> sideways = R::band(a, R::Range{2, 7}, true);
    ASSERT_TRUE(sideways);
    EXPECT_EQ(sideways->length, 30);
    EXPECT_EQ(sideways->width, 5);

    // A classic bar is cut at either edge, never from the middle.
    EXPECT_EQ(R::kept({1172, 1200}, 1200, 2), (R::Range{0, 1172}));
    EXPECT_EQ(R::kept({0, 30}, 1200, 2), (R::Range{30, 1200}));
    EXPECT_FALSE(R::kept({500, 530}, 1200, 2));
    // The kept positions are drawn straight into a narrower image.
    QImage striped(30, 20, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 20; ++y) striped.setPixel(x, y, qRgb(x * 8, y * 12, 90));
    for (const bool sideways : {false, true}) {
        const QImage whole = R::plain({striped, striped}, {{0, 0, 15}, {1, 5, 15}}, sideways);
        const QImage cut = R::plain({striped, striped}, {{0, 0, 15}, {1, 5, 15}}, sideways, R::Range{4, 11});
        const QRect keep = sideways ? QRect(0, 4, whole.width(), 7) : QRect(4, 0, 7, whole.height());
        EXPECT_EQ(differing(cut, whole.copy(keep)), 0) << sideways;
    }
    EXPECT_EQ(ScrollStitcher::acceptedBand(1172, 1200, 1200, 2), (R::Range{1172, 1200}));
    EXPECT_FALSE(ScrollStitcher::acceptedBand(1194, 1200, 1200, 2)); // narrower than 4 points
    EXPECT_FALSE(ScrollStitcher::acceptedBand(1100, 1200, 1200, 2)); // wider than 32 points
}

// --- The whole capture on a fake screen --------------------------------

TEST(ScrollingCapture, StitchesTheWholePageExactly) {
    struct Case {
        const char* name;
        int pxPerClick;
        bool classic;
        ScrollAxis axis;
        bool sideways;
    };
    for (const Case& c : {Case{"17 px per click", 17, false, ScrollAxis::vertical, false},
                          Case{"47 px per click", 47, false, ScrollAxis::vertical, false},
                          Case{"120 px per click", 120, false, ScrollAxis::vertical, false},
                          Case{"classic bar, trimmed", 47, true, ScrollAxis::vertical, false},
                          Case{"sideways under auto", 47, false, ScrollAxis::automatic, true}}) {
        Style style;
        style.classicBar = c.classic;
        style.sideways = c.sideways;
        Capture capture(style, c.axis);
        capture.screen.pxPerClick = c.pxPerClick;
        const std::optional<QImage> image = capture.run();
        ASSERT_TRUE(image) << c.name;
        QImage expected = ScrollPage::dump(style);
        if (c.classic) expected = expected.copy(0, 0, style.width - 14, expected.height());
        EXPECT_EQ(differing(*image, expected), 0) << c.name << ": " << image->width() << "x" << image->height()
                                                  << " against " << expected.width() << "x" << expected.height();
        EXPECT_EQ(capture.controller->ending(), ScrollingCaptureController::Ending::stillView) << c.name;
        if (!c.sideways) EXPECT_EQ(capture.controller->pixelsPerClick(), c.pxPerClick) << c.name;
    }
}

// Pages whose lines differ only in their numbers ("row 001 of the long
// page"), as logs, tables and numbered lists look, between a fixed header
// and footer, scrolled under "auto": each click's distance is a whole
// number of lines, at which every line looks like the one it replaces but
// for its number. The page is followed down to its end, also when it would
// scroll sideways too, and stitched whole: the header once, the footer once.
TEST(ScrollingCapture, LinesThatDifferOnlyInTheirNumbers) {
    struct Case {
        const char* name;
        int header, view, footer, pxPerClick, wideBy;
    };
    for (const Case& c : {Case{"60/160/60, 100 px per click", 60, 160, 60, 100, 0},
                          Case{"140/360/140, 200 px per click", 140, 360, 140, 200, 0},
                          Case{"140/360/140, scrolls sideways too", 140, 360, 140, 200, 300},
                          Case{"24/300/16, 47 px per click", 24, 300, 16, 47, 0}}) {
        Style style;
        style.list = true;
        style.rows = 100;
        style.width = 420;
        style.header = c.header;
        style.view = c.view;
        style.footer = c.footer;
        style.wideBy = c.wideBy;
        Capture capture(style, ScrollAxis::automatic);
        capture.screen.pxPerClick = c.pxPerClick;
        int sideways = 0;
        capture.scroller.onScroll = [&](int clicks, bool side) {
            sideways += side ? 1 : 0;
            capture.screen.scroll(clicks, side);
        };
        const std::optional<QImage> image = capture.run();
        ASSERT_TRUE(image) << c.name;
        const QImage expected = ScrollPage::dump(style);
        EXPECT_EQ(differing(*image, expected), 0) << c.name << ": " << image->width() << "x" << image->height()
                                                  << " against " << expected.width() << "x" << expected.height();
        EXPECT_EQ(capture.controller->ending(), ScrollingCaptureController::Ending::stillView) << c.name;
        EXPECT_EQ(capture.controller->pixelsPerClick(), c.pxPerClick) << c.name;
        EXPECT_EQ(sideways, 0) << c.name;
    }
}

// What cannot be followed ends the capture with the frames taken so far
// (here the first alone) and the "moved unexpectedly" message, rather
// than a wrong image: a view that moves further per click than it shows
// (200 pixels in a 160-pixel band: no line of one frame is in the next),
// which is not tried sideways either; a page that moves sideways as it
// scrolls down; and a first click of five rows over rows that alternate
// between two, which every odd number of rows explains as well.
TEST(ScrollingCapture, RefusesMovementsItCannotFollow) {
    struct Case {
        const char* name;
        int view, pxPerClick, wideBy, drift;
        ScrollAxis axis;
        int period = 0;
    };
    for (const Case& c : {Case{"further than it shows, auto", 160, 200, 300, 0, ScrollAxis::automatic},
                          Case{"further than it shows, down", 160, 200, 0, 0, ScrollAxis::vertical},
                          Case{"sideways as it scrolls down", 300, 47, 300, 10, ScrollAxis::vertical},
                          Case{"rows alternating", 300, 100, 0, 0, ScrollAxis::automatic, 2}}) {
        Style style;
        style.list = true;
        style.rows = 100;
        style.width = 420;
        style.header = 60;
        style.view = c.view;
        style.footer = 60;
        style.wideBy = c.wideBy;
        style.period = c.period;
        Capture capture(style, c.axis);
        capture.screen.pxPerClick = c.pxPerClick;
        capture.screen.driftPerClick = c.drift;
        int sideways = 0;
        capture.scroller.onScroll = [&](int clicks, bool side) {
            sideways += side ? 1 : 0;
            capture.screen.scroll(clicks, side);
        };
        const std::optional<QImage> image = capture.run();
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(capture.controller->ending(), ScrollingCaptureController::Ending::moved) << c.name;
        EXPECT_EQ(differing(*image, ScrollPage::frame(style, ScrollPage::content(style), 0, false)), 0) << c.name;
        EXPECT_EQ(sideways, 0) << c.name;
    }
    {
        // Sideways from the second step on, a pixel a click, once the
        // distance per click is known: the rows of the first step stay,
        // nothing after them.
        Style style;
        style.list = true;
        style.rows = 100;
        style.width = 420;
        style.wideBy = 300;
        Capture capture(style);
        capture.screen.driftPerClick = 1;
        capture.screen.driftFrom = 2;
        const std::optional<QImage> image = capture.run();
        ASSERT_TRUE(image);
        EXPECT_EQ(capture.controller->ending(), ScrollingCaptureController::Ending::moved);
        EXPECT_EQ(image->height(), style.frameLength() + 47);
        const QImage expected = ScrollPage::dump(style);
        const int content = image->height() - style.footer;
        EXPECT_EQ(differing(image->copy(0, 0, style.width, content), expected.copy(0, 0, style.width, content)), 0);
    }
}

TEST(ScrollingCapture, ErasesAnOverlayKnob) {
    Style style;
    style.knob = true;
    style.fadeMs = 1200; // still shown 650 ms after a scroll, long gone before the 3 s limit
    Capture capture(style, ScrollAxis::vertical, true);
    const std::optional<QImage> image = capture.run();
    ASSERT_TRUE(image);
    const QImage expected = ScrollPage::dump(style);
    ASSERT_EQ(image->size(), expected.size());
    // Nothing of the dark knob is left in its columns.
    EXPECT_EQ(differing(*image, expected), 0);
}

TEST(ScrollingCapture, EndsEarlyWithWhatItHas) {
    Style style;
    {
        // The page jumps at the third step: the frames before it are kept.
        Capture capture(style);
        capture.screen.jump = [](int step, int) { return step == 3 ? 400 : 0; };
        const std::optional<QImage> image = capture.run();
        ASSERT_TRUE(image);
        EXPECT_EQ(capture.controller->ending(), ScrollingCaptureController::Ending::moved);
        const QImage expected = ScrollPage::dump(style);
        // One click (47) measured, then four clicks per 204-pixel step.
        EXPECT_EQ(image->height(), style.frameLength() + 47 + 4 * 47);
        const int content = image->height() - style.footer;
        EXPECT_EQ(differing(image->copy(0, 0, style.width, content), expected.copy(0, 0, style.width, content)), 0);
    }
    {
        // Esc as the fifth scroll goes out, which the page also takes as a
        // key of its own and jumps to its end (a terminal): the frames
        // grabbed before it are kept, that step's frame is not.
        Style terminal = terminalStyle();
        terminal.classicBar = false; // a terminal without a scroll bar
        for (const Style& page : {style, terminal}) {
            Capture capture(page);
            capture.scroller.onScroll = [&](int clicks, bool sideways) {
                capture.screen.scroll(clicks, sideways);
                if (capture.screen.scrolls == 5) {
                    capture.controller->requestStop();
                    capture.screen.position = page.pageLength() - page.view;
                }
            };
            const std::optional<QImage> image = capture.run();
            ASSERT_TRUE(image);
            EXPECT_EQ(capture.controller->ending(), ScrollingCaptureController::Ending::stopped);
            EXPECT_EQ(capture.screen.scrolls, 5) << "no scroll after the last frame";
            // One click, then three steps of as many clicks as fit 60 % of the view.
            const int perStep = 47 * int(0.6 * page.frameLength() / 47);
            EXPECT_TRUE(isPrefixOfPage(*image, page, page.frameLength() + 47 + 3 * perStep));
        }
    }
    {
        // A terminal that jumps to its end at the fourth scroll: its short
        // lines match the frame before at some shift about as well as at
        // any, and the frame is refused.
        Style page = terminalStyle();
        page.classicBar = false;
        Capture capture(page);
        capture.screen.jump = [](int scroll, int) { return scroll == 4 ? 100000 : 0; };
        const std::optional<QImage> image = capture.run();
        ASSERT_TRUE(image);
        EXPECT_EQ(capture.controller->ending(), ScrollingCaptureController::Ending::moved);
        EXPECT_TRUE(isPrefixOfPage(*image, page, page.frameLength() + 47 + 2 * 47 * int(0.6 * page.frameLength() / 47)));
    }
    {
        // A page shorter than the view: the first frame alone.
        Style shortPage = style;
        shortPage.rows = 10;
        shortPage.view = 200;
        Capture capture(shortPage);
        const std::optional<QImage> image = capture.run();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(style.width, shortPage.frameLength()));
        EXPECT_EQ(capture.screen.scrolls, 1);
    }
    {
        // The step and length caps.
        Capture capture(style);
        capture.controller->maxSteps = 3;
        const std::optional<QImage> image = capture.run();
        ASSERT_TRUE(image);
        EXPECT_EQ(capture.controller->ending(), ScrollingCaptureController::Ending::limit);
        EXPECT_EQ(capture.screen.scrolls, 3);
        Capture capped(style);
        capped.controller->maxTotalLength = 700;
        ASSERT_TRUE(capped.run());
        EXPECT_EQ(capped.controller->ending(), ScrollingCaptureController::Ending::limit);
    }
}

TEST(ScrollingCapture, CaptureFailures) {
    Style style;
    {
        Capture capture(style);
        capture.screen.failFromGrab = 0;
        EXPECT_FALSE(capture.run());
        EXPECT_EQ(capture.controller->ending(), ScrollingCaptureController::Ending::captureFailed);
    }
    {
        // A later failure keeps the frames taken so far.
        Capture capture(style);
        capture.screen.failFromGrab = 3;
        const std::optional<QImage> image = capture.run();
        ASSERT_TRUE(image);
        EXPECT_EQ(capture.controller->ending(), ScrollingCaptureController::Ending::captureFailed);
        EXPECT_GE(image->height(), style.frameLength());
    }
    {
        // A view that never moves.
        Capture capture(style);
        capture.screen.pxPerClick = 0;
        const std::optional<QImage> image = capture.run();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->height(), style.frameLength());
        EXPECT_EQ(capture.controller->ending(), ScrollingCaptureController::Ending::stillView);
    }
}

} // namespace inScrollingCaptureTest
