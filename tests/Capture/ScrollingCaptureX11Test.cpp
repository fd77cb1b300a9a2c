// The scrolling capture of a real window on a real X server: the test page
// is scrolled with XTest wheel clicks, captured through the screen grabber
// and stitched; the result must equal the page's own full rendering.

#include "Capture/ScrollingCaptureController.h"
#include "Capture/ScreenCaptureService.h"
#include "Platform/Displays.h"
#include "Platform/X11Clients.h"
#include "ScrollPage.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace inScrollingCaptureX11Test {

namespace {

qint64 differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 n = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) n += x.pixel(c, r) != y.pixel(c, r);
    return n;
}

QCoro::Task<> runInto(ScrollingCaptureController* controller, std::optional<std::optional<QImage>>* out) {
    auto running = controller->run();
    std::optional<QImage> image = co_await std::move(running);
    *out = std::move(image);
}

struct Page {
    QProcess process;
    QRect rect;
    QImage expected;

    explicit Page(const QStringList& options) {
        const QString program = TestSupport::binFolder() + "/framelux_scroll_page";
        QTemporaryDir dir;
        const QString dumpPath = dir.path() + "/page.png";
        QProcess::execute(program, QStringList(options) << "--dump" << dumpPath);
        expected.load(dumpPath);
        process.start(program, options);
        process.waitForStarted(5000);
        TestSupport::waitUntil([&] { return process.canReadLine(); }, 8000);
        const QStringList words = QString::fromUtf8(process.readLine()).split(' ', Qt::SkipEmptyParts);
        if (words.size() == 5) rect = QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
        TestSupport::spin(300);
    }
    ~Page() {
        process.kill();
        process.waitForFinished(2000);
    }

    std::optional<QImage> capture(ScrollAxis axis, ScrollingCaptureController::Ending* ending = nullptr) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const std::optional<DisplayInfo> display = ScreenCaptureService::shared().display(Displays::idOf(screen));
        if (!display) return std::nullopt;
        ScrollingCaptureController::Target target{screen, *display, std::nullopt};
        ScrollingCaptureController controller(QRectF(rect).translated(-display->frame.topLeft()), target, axis);
        std::optional<std::optional<QImage>> result;
        QCoro::Task<> task = runInto(&controller, &result);
        TestSupport::waitUntil([&] { return result.has_value(); }, 90000);
        if (ending) *ending = controller.ending();
        return result ? *result : std::nullopt;
    }
};

} // namespace

TEST(ScrollingCaptureX11, StitchedWindowEqualsItsFullRendering) {
    REQUIRE_X_SERVER();
    struct Case {
        QStringList options;
        ScrollAxis axis;
        bool trimmed;
    };
    // A desktop set to classic scroll bars: the page's bar column is cut off.
    qputenv("FRAMELUX_OVERLAY_SCROLLERS", "0");
    for (const Case& c : {Case{{"--px-per-click", "47", "--rows", "60"}, ScrollAxis::vertical, false},
                          Case{{"--px-per-click", "120", "--rows", "60", "--classic"}, ScrollAxis::vertical, true},
                          Case{{"--px-per-click", "17", "--rows", "40", "--sideways"}, ScrollAxis::automatic, false}}) {
        Page page(c.options);
        ASSERT_FALSE(page.rect.isEmpty()) << c.options.join(' ').toStdString();
        ASSERT_FALSE(page.expected.isNull());
        const std::optional<QImage> image = page.capture(c.axis);
        ASSERT_TRUE(image) << c.options.join(' ').toStdString();
        QImage expected = page.expected;
        if (c.trimmed) expected = expected.copy(0, 0, expected.width() - 14, expected.height());
        EXPECT_EQ(differing(*image, expected), 0)
            << c.options.join(' ').toStdString() << ": " << image->width() << "x" << image->height() << " against "
            << expected.width() << "x" << expected.height();
    }
    qunsetenv("FRAMELUX_OVERLAY_SCROLLERS");
}

TEST(ScrollingCaptureX11, AJumpEndsWithTheFramesSoFar) {
    REQUIRE_X_SERVER();
    Page page({"--px-per-click", "47", "--rows", "60", "--jump-at", "6"});
    ASSERT_FALSE(page.rect.isEmpty());
    ScrollingCaptureController::Ending ending{};
    const std::optional<QImage> image = page.capture(ScrollAxis::vertical, &ending);
    ASSERT_TRUE(image);
    EXPECT_EQ(ending, ScrollingCaptureController::Ending::moved);
    // One click, then four per step: the sixth click, in the third step, jumped.
    EXPECT_EQ(image->height(), page.rect.height() + 47 + 4 * 47);
}

// The capture of what was shown so far, exactly: the page's first rows, then
// its footer.
::testing::AssertionResult isPrefixOf(const QImage& image, const QImage& page, int footer) {
    if (image.width() != page.width() || image.height() > page.height() || image.height() <= footer)
        return ::testing::AssertionFailure() << image.width() << "x" << image.height() << " against " << page.width()
                                             << "x" << page.height();
    const int content = image.height() - footer;
    const qint64 top = differing(image.copy(0, 0, image.width(), content), page.copy(0, 0, page.width(), content));
    const qint64 bottom = differing(image.copy(0, content, image.width(), footer),
                                    page.copy(0, page.height() - footer, page.width(), footer));
    if (top != 0 || bottom != 0)
        return ::testing::AssertionFailure() << top << " pixels differ above the footer, " << bottom << " in it";
    return ::testing::AssertionSuccess();
}

QtMessageHandler g_previousHandler = nullptr;
int g_pressAtStep = 0;

// Presses a real Esc once the capture reports the step before the one to stop in.
void pressEscAtStep(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_pressAtStep > 0 && message.startsWith(QStringLiteral("Framelux: scrolling step %1:").arg(g_pressAtStep - 1))) {
        g_pressAtStep = 0;
        QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    }
    if (g_previousHandler) g_previousHandler(type, context, message);
}

TEST(ScrollingCaptureX11, AShortPageOrEscEndWithWhatWasShown) {
    REQUIRE_X_SERVER();
    qputenv("FRAMELUX_OVERLAY_SCROLLERS", "0");
    {
        // Ten rows in a view of fifteen: nothing moves, the first frame is the capture.
        ScrollPage::Style style;
        style.rows = 10;
        Page page({"--px-per-click", "47", "--rows", "10"});
        ASSERT_FALSE(page.rect.isEmpty());
        ScrollingCaptureController::Ending ending{};
        const std::optional<QImage> image = page.capture(ScrollAxis::vertical, &ending);
        ASSERT_TRUE(image);
        EXPECT_EQ(ending, ScrollingCaptureController::Ending::stillView);
        EXPECT_EQ(differing(*image, ScrollPage::frame(style, ScrollPage::content(style), 0, false)), 0);
    }
    {
        // Esc pressed while the fifth step waits: the capture ends with the
        // frames grabbed before it, four steps (or more, on a slow machine
        // where the key comes later), and the rows shown so far.
        Page page({"--px-per-click", "47", "--rows", "120"});
        ASSERT_FALSE(page.rect.isEmpty());
        g_pressAtStep = 5;
        g_previousHandler = qInstallMessageHandler(pressEscAtStep);
        ScrollingCaptureController::Ending ending{};
        const std::optional<QImage> image = page.capture(ScrollAxis::vertical, &ending);
        qInstallMessageHandler(g_previousHandler);
        ASSERT_TRUE(image);
        EXPECT_EQ(ending, ScrollingCaptureController::Ending::stopped);
        EXPECT_GE(image->height(), page.rect.height() + 47 + 3 * 4 * 47) << "four steps or more";
        EXPECT_LT(image->height(), page.expected.height());
        EXPECT_TRUE(isPrefixOf(*image, page.expected, ScrollPage::Style{}.footer));
    }
    qunsetenv("FRAMELUX_OVERLAY_SCROLLERS");
}

// At twice the scale (QT_SCALE_FACTOR=2 for us and the page): frames come in
// device pixels, so the result is the page's rendering at twice its size,
// exactly. The scale is fixed when the application starts, so the test runs
// itself again in a process of its own at that scale.
TEST(ScrollingCaptureX11, PixelExactAtTwiceTheScale) {
    REQUIRE_X_SERVER();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    if (screen->devicePixelRatio() == 1) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_SCALE_FACTOR", "2");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        TestSupport::endWithThisProcess(child);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=ScrollingCaptureX11.PixelExactAtTwiceTheScale"});
        const bool finished = child.waitForFinished(160000);
        const QByteArray output = child.readAll();
        ASSERT_TRUE(finished) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    ASSERT_EQ(screen->devicePixelRatio(), 2);
    qputenv("FRAMELUX_OVERLAY_SCROLLERS", "0");
    // The second page scrolls fast: each click moves it further than the
    // lines between its header and footer (188 of 184 pixels), which the
    // capture clamps and goes on with, taking the lines in between from the
    // frame before.
    for (const QStringList& options : {QStringList{"--px-per-click", "47", "--rows", "60"},
                                       QStringList{"--px-per-click", "94", "--rows", "80", "--view", "100"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        Page page(options);
        ASSERT_FALSE(page.rect.isEmpty());
        ASSERT_FALSE(page.expected.isNull());
        const QImage expected =
            page.expected.scaled(page.expected.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        ScrollingCaptureController::Ending ending = ScrollingCaptureController::Ending::none;
        const std::optional<QImage> image = page.capture(ScrollAxis::vertical, &ending);
        ASSERT_TRUE(image);
        EXPECT_EQ(ending, ScrollingCaptureController::Ending::stillView);
        EXPECT_EQ(differing(*image, expected), 0)
            << image->width() << "x" << image->height() << " against " << expected.width() << "x" << expected.height();
    }
    qunsetenv("FRAMELUX_OVERLAY_SCROLLERS");
}

} // namespace inScrollingCaptureX11Test
