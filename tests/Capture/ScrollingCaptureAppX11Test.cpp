// Scrolling captures made as a user makes them: the real framelux runs in
// the background, framelux://scrolling-capture opens the selection, a drag
// through the X server (XTest, xdotool) picks the area over a real window,
// and the stitched image is taken from the capture history and checked with
// ImageMagick and tesseract, with the scrolling direction left at "auto".
//
// The windows show pages whose lines differ only in their numbers ("row 001
// of the long page"), as logs, tables and numbered lists do: an xterm
// scrolled back to the top of its scrollback, and the test page with a fixed
// header and footer, also one that scrolls sideways on sideways wheel clicks.

#include "CaptureTestSupport.h"
#include "Platform/Defaults.h"
#include "Platform/X11Clients.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace inScrollingCaptureAppX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

// A program's exit code and its standard error (ImageMagick's compare
// prints its figure there).
int runFor(const QString& program, const QStringList& args, QString* err = nullptr, int timeoutMs = 60000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) return -1;
    if (err) *err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return p.exitCode();
}

QStringList pngs() { return QDir(HistoryManager::shared().directory()).entryList({"*.png"}, QDir::Files, QDir::Name); }

QSize sizeOf(const QString& file) {
    const QStringList wh = CaptureTest::identifySize(file).split('x');
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

bool selectionUp() {
    return !run("xdotool", {"search", "--onlyvisible", "--name", "^Framelux selection$"}).trimmed().isEmpty();
}

// framelux://scrolling-capture, the area dragged from its top-left to its
// bottom-right corner, then the newest capture in the history; empty when
// none came.
QString scrollingCaptureByDrag(const QRect& area) {
    const QStringList before = pngs();
    run("xdotool", {"mousemove", "1900", "1060"});
    QProcess link;
    link.start(TestSupport::binFolder() + "/framelux", {"framelux://scrolling-capture"});
    if (!link.waitForFinished(10000) || link.exitCode() != 0) return {};
    if (!TestSupport::waitUntil(selectionUp, 15000)) return {};
    // The overlay is mapped before it takes the pointer.
    TestSupport::spin(200);
    const auto at = [](int x, int y) { return QStringList{"mousemove", QString::number(x), QString::number(y)}; };
    run("xdotool", at(area.x(), area.y()) << "mousedown" << "1");
    run("xdotool", at(area.center().x(), area.center().y()));
    run("xdotool", at(area.x() + area.width(), area.y() + area.height()) << "mouseup" << "1");
    QString made;
    TestSupport::waitUntil([&] {
        for (const QString& f : pngs())
            if (!before.contains(f)) made = HistoryManager::shared().directory() + "/" + f;
        return !made.isEmpty();
    }, 180000);
    // Whole once ImageMagick reads it.
    if (!made.isEmpty()) TestSupport::waitUntil([&] { return sizeOf(made).isValid(); }, 10000);
    return made;
}

// Pixels that differ between two images of one size, as ImageMagick counts them; -1 when it cannot tell.
qint64 differingPixels(const QString& a, const QString& b) {
    QString err;
    runFor("compare", {"-metric", "AE", a, b, "null:"}, &err);
    bool ok = false;
    const qint64 n = err.section(' ', 0, 0).toLongLong(&ok);
    return ok ? n : -1;
}

// Where two images of one size differ ("WxH+X+Y"), for messages.
QString differenceBox(const QString& a, const QString& b) {
    return run("convert", {a, b, "-compose", "difference", "-composite", "-threshold", "0", "-format", "%@", "info:"});
}

// The screen's pixels in `r`, saved by ImageMagick's import.
QString grabScreen(const QRect& r, const QString& name) {
    const QString file = TestSupport::home() + "/" + name + ".png";
    run("import", {"-window", "root", "-crop", QString("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()),
                   "+repage", file});
    return file;
}

// One column of an image as RGB triples, top to bottom, read by ImageMagick.
std::vector<QRgb> column(const QString& file, int x, int height) {
    QProcess p;
    p.start("convert", {file, "-crop", QString("1x%1+%2+0").arg(height).arg(x), "+repage", "-depth", "8", "rgb:-"});
    p.waitForFinished(30000);
    const QByteArray bytes = p.readAllStandardOutput();
    std::vector<QRgb> out;
    for (int i = 0; i + 2 < bytes.size(); i += 3)
        out.push_back(qRgb(quint8(bytes[i]), quint8(bytes[i + 1]), quint8(bytes[i + 2])));
    return out;
}

// The runs of rows whose pixel in that column is `colour`: (first row, length).
std::vector<std::pair<int, int>> runsOf(const std::vector<QRgb>& col, QRgb colour) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < int(col.size()); ++y) {
        if (col[std::size_t(y)] != colour) continue;
        if (!runs.empty() && runs.back().first + runs.back().second == y) ++runs.back().second;
        else runs.push_back({y, 1});
    }
    return runs;
}

// The numbers of the lines "row NNN of the long page" that tesseract reads
// in the image, top to bottom.
std::vector<int> rowsRead(const QString& file) {
    // The numbers and the words after them, twice as large: read quicker
    // and surer than the whole width.
    const QString big = TestSupport::home() + "/ocr-" + QFileInfo(file).completeBaseName() + ".png";
    runFor("convert", {file, "-crop", "240x+0+0", "+repage", "-colorspace", "gray", "-resize", "200%", big});
    QProcess p;
    // One thread: OpenMP's spinning threads crawl on a busy machine.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OMP_THREAD_LIMIT", "1");
    p.setProcessEnvironment(env);
    p.start("tesseract", {big, "-", "--psm", "6"});
    p.waitForFinished(240000);
    std::vector<int> rows;
    static const QRegularExpression line(QStringLiteral("(\\d{3}) of"));
    for (const QString& text : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch()) rows.push_back(m.captured(1).toInt());
    }
    return rows;
}

// Whether `rows` reads first..last, each once, in order; else the first faults.
::testing::AssertionResult eachOnceInOrder(const std::vector<int>& rows, int first, int last) {
    QStringList faults;
    int want = first;
    for (int r : rows) {
        if (r != want && faults.size() < 8) faults << QStringLiteral("%1 where %2 belongs").arg(r).arg(want);
        want = r + 1;
    }
    if (want != last + 1) faults << QStringLiteral("ends at %1, not %2").arg(want - 1).arg(last);
    if (faults.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << rows.size() << " rows read: " << faults.join("; ").toStdString();
}

void requireTools() {
    for (const char* tool : {"xdotool", "import", "convert", "compare", "identify", "tesseract", "xterm"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is needed";
}

} // namespace

// An xterm as users set it up (an outline font, a 1000-line scrollback)
// holding 300 lines that differ only in their numbers, scrolled back to its
// top, the area dragged over the text from the row numbers rightwards (and
// over the whole text): every row comes once, in order, and the image is as
// long as the scrollback.
TEST(ScrollingCaptureAppX11, XtermRowsThatDifferOnlyInTheirNumbers) {
    REQUIRE_X_SERVER();
    requireTools();
    Defaults::shared().set("onboarded", true);
    Defaults::shared().set("statsAsked", true);
    Defaults::shared().flush();
    TestSupport::RunningApp app;
    ASSERT_TRUE(app.waitForLog("activation policy", 30000)) << app.log.constData();

    constexpr int kLines = 300, kRows = 24;
    X11Clients::Clients clients;
    clients.start("xterm", {"-fa", "DejaVu Sans Mono", "-fs", "11", "-sl", "1000", "-geometry",
                            QStringLiteral("80x%1+60+60").arg(kRows), "-title", "Long page", "-e", "sh", "-c",
                            "seq -f 'row %03g of the long page' 1 300; exec sleep 1000"});
    const std::optional<WindowInfo> window = X11Clients::waitForWindow("Long page");
    ASSERT_TRUE(window);
    const QRect client = X11Clients::xwininfoRect(window->id);
    const int rowHeight = (client.height() - 4) / kRows;
    // "row " is four cells: the numbers start at the fifth.
    const int cell = (client.width() - 4) / 80;

    struct Case {
        const char* name;
        QRect area;
    };
    const Case cases[] = {
        {"from the row numbers rightwards", QRect(client.x() + 2 + 4 * cell, client.y(), client.width() - 2 - 4 * cell,
                                                  client.height())},
        {"the whole text", client},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the top of the scrollback, then still.
        run("xdotool", {"windowactivate", "--sync", QString::number(window->id)});
        for (int i = 0; i < 60; ++i) run("xdotool", {"key", "shift+Prior"});
        QString top = grabScreen(c.area, "top");
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            const QString now = grabScreen(c.area, "top-again");
            const bool still = differingPixels(top, now) == 0;
            QFile::remove(top);
            QFile::rename(now, top);
            return still;
        }, 10000));

        const QString image = scrollingCaptureByDrag(c.area);
        ASSERT_FALSE(image.isEmpty()) << app.log.constData();
        const QString bottom = grabScreen(c.area, "bottom");
        const QSize size = sizeOf(image);
        // The 301st line holds the shell's cursor.
        EXPECT_EQ(size, QSize(c.area.width(), c.area.height() + (kLines + 1 - kRows) * rowHeight)) << app.log.constData();
        // The first frame at the top, the last at the bottom, pixel for pixel.
        const QString head = TestSupport::home() + "/head.png", tail = TestSupport::home() + "/tail.png";
        runFor("convert", {image, "-crop", QString("%1x%2+0+0").arg(c.area.width()).arg(c.area.height()), "+repage", head});
        // The last frame's top line aside: xterm draws the descenders of the
        // line above into it or not, depending on which lines it redrew.
        const int below = c.area.height() - rowHeight;
        runFor("convert", {image, "-gravity", "south", "-crop", QString("%1x%2+0+0").arg(c.area.width()).arg(below),
                           "+repage", tail});
        runFor("convert", {bottom, "-gravity", "south", "-crop", QString("%1x%2+0+0").arg(c.area.width()).arg(below),
                           "+repage", bottom});
        EXPECT_EQ(differingPixels(head, top), 0) << differenceBox(head, top).toStdString();
        EXPECT_EQ(differingPixels(tail, bottom), 0) << differenceBox(tail, bottom).toStdString();
        EXPECT_TRUE(eachOnceInOrder(rowsRead(image), 1, kLines)) << image.toStdString();
        std::printf("%s: %s, %dx%d\n", c.name, qPrintable(image), size.width(), size.height());
    }
}

// The test page with a fixed header and footer around a band that scrolls
// 200 pixels per wheel click, its rows lines of text that differ only in
// their numbers; also a page that scrolls sideways on sideways clicks. The
// stitched image equals the page's own full rendering (ImageMagick counts
// no differing pixel): the header once at the top, the rows, the footer
// once at the bottom, as wide as the window.
TEST(ScrollingCaptureAppX11, FixedHeaderAndFooterAroundTheScrollingBand) {
    REQUIRE_X_SERVER();
    requireTools();
    Defaults::shared().set("onboarded", true);
    Defaults::shared().set("statsAsked", true);
    Defaults::shared().flush();
    TestSupport::RunningApp app;
    ASSERT_TRUE(app.waitForLog("activation policy", 30000)) << app.log.constData();

    struct Case {
        const char* name;
        QStringList options;
        int header;
        int footer;
        bool followed; // else the view moves further per click than it shows
    };
    const Case cases[] = {
        {"140/360/140", {"--header", "140", "--view", "360", "--footer", "140", "--px-per-click", "200"}, 140, 140, true},
        {"140/360/140, sideways too",
         {"--header", "140", "--view", "360", "--footer", "140", "--px-per-click", "200", "--wide-by", "600"}, 140, 140, true},
        {"60/160/60", {"--header", "60", "--view", "160", "--footer", "60", "--px-per-click", "100"}, 60, 60, true},
        {"60/160/60, sideways too",
         {"--header", "60", "--view", "160", "--footer", "60", "--px-per-click", "100", "--wide-by", "600"}, 60, 60, true},
        // 200 pixels per click in a band of 160: no line of one frame is in
        // the next, and the lines between are never shown. The capture says
        // so and gives the first frame, never a strip scrolled sideways.
        {"60/160/60 at 200 px per click, sideways too",
         {"--header", "60", "--view", "160", "--footer", "60", "--px-per-click", "200", "--wide-by", "600"}, 60, 60, false},
    };
    const QRgb headerColour = qRgb(30, 40, 120), footerColour = qRgb(60, 60, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList options = QStringList(c.options) << "--list" << "--rows" << "100" << "--width" << "420";
        const QString program = TestSupport::binFolder() + "/framelux_scroll_page";
        const QString expected = TestSupport::home() + "/expected.png";
        ASSERT_EQ(runFor(program, QStringList(options) << "--dump" << expected), 0);
        TestSupport::Child page;
        page.process.start(program, options);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return page.process.canReadLine(); }, 15000));
        const QStringList words = QString::fromUtf8(page.process.readLine()).split(' ', Qt::SkipEmptyParts);
        ASSERT_EQ(words.size(), 5);
        const QRect rect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
        TestSupport::spin(300);
        // Not followed: the first frame, the page's top and its footer.
        if (!c.followed)
            ASSERT_EQ(runFor("convert", {expected, "-crop", QString("%1x%2+0+0").arg(rect.width()).arg(rect.height() - c.footer),
                                         "+repage", "(", expected, "-gravity", "south", "-crop",
                                         QString("%1x%2+0+0").arg(rect.width()).arg(c.footer), "+repage", ")", "-append",
                                         expected}),
                      0);

        const QString image = scrollingCaptureByDrag(rect);
        ASSERT_FALSE(image.isEmpty()) << app.log.constData();
        const QSize size = sizeOf(image);
        EXPECT_EQ(size, sizeOf(expected)) << app.log.constData();
        EXPECT_EQ(differingPixels(image, expected), 0) << image.toStdString();
        const char* ending = c.followed ? "scrolling capture ended (still view)" : "scrolling capture ended (moved)";
        EXPECT_TRUE(app.waitForLog(ending, 5000)) << app.log.constData();
        app.log.clear();
        // The header once, at the top; the footer once, at the bottom.
        const std::vector<QRgb> left = column(image, 2, size.height());
        const auto headers = runsOf(left, headerColour), footers = runsOf(left, footerColour);
        EXPECT_EQ(headers, (std::vector<std::pair<int, int>>{{0, c.header}}));
        EXPECT_EQ(footers, (std::vector<std::pair<int, int>>{{size.height() - c.footer, c.footer}}));
        std::printf("%s: %s, %dx%d\n", c.name, qPrintable(image), size.width(), size.height());
        page.process.kill();
        page.process.waitForFinished(3000);
    }
}

} // namespace inScrollingCaptureAppX11Test
