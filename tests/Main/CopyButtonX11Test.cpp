#include "Main/ThemeButtons.h"
#include "Platform/Clock.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <gtest/gtest.h>

namespace inCopyButtonX11Test {

namespace {

// What another X client reads from the clipboard (we serve it meanwhile).
QString clipboardSeenByXclip(const QString& target = QStringLiteral("UTF8_STRING")) {
    QProcess p;
    p.start("xclip", {"-o", "-selection", "clipboard", "-t", target});
    TestSupport::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList targetsSeenByXclip() {
    return clipboardSeenByXclip(QStringLiteral("TARGETS")).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(CopyButton, CopiesAndReadsCopiedUntilOnePointSixSecondsAfterTheFirstPress) {
    REQUIRE_X_SERVER();
    ManualClock clock;
    Clock::setCurrent(&clock);
    // Something else on the clipboard first, with an image besides text.
    auto* before = new QMimeData;
    before->setText("old text");
    before->setImageData(QImage(4, 4, QImage::Format_RGB32));
    QGuiApplication::clipboard()->setMimeData(before);
    TestSupport::spin(50);

    CopyButton button("Copy Command", "framelux://capture/area");
    button.resize(button.sizeHint());
    button.show();
    EXPECT_EQ(button.text(), "Copy Command");
    button.click();
    EXPECT_TRUE(button.isCopied());
    EXPECT_EQ(button.text(), "Copied");
    EXPECT_EQ(button.symbol(), "checkmark");
    EXPECT_EQ(clipboardSeenByXclip(), "framelux://capture/area");
    // Only the one string: the picture is gone.
    for (const QString& t : targetsSeenByXclip()) EXPECT_FALSE(t.startsWith("image/")) << t.toStdString();

    clock.advance(1000);
    button.setTextToCopy("second");
    button.click(); // a second press 1.0 s later
    EXPECT_EQ(clipboardSeenByXclip(), "second");
    clock.advance(599);
    EXPECT_EQ(button.text(), "Copied");
    clock.advance(1); // 1.6 s after the first press
    EXPECT_FALSE(button.isCopied());
    EXPECT_EQ(button.text(), "Copy Command");
    EXPECT_EQ(button.symbol(), "doc.on.doc");
    clock.advance(1000); // the second press's reset: still the label
    EXPECT_EQ(button.text(), "Copy Command");
    Clock::setCurrent(nullptr);
}

} // namespace inCopyButtonX11Test
