// The clipboard as other programs see it: xclip pastes exactly the bytes
// ClipboardWriter puts, a large image in pieces and to two readers at
// once, while this process reads the image itself.

#include "Platform/ClipboardServing.h"
#include "Shell/ClipboardWriter.h"
#include "Formats/ImageUtils.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace inClipboardWriterX11Test {

namespace {

// Noise, which PNG cannot shrink much: a file of many pieces.
QImage noise(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(36);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

// What `xclip -o` pastes of each reader started at once. This process
// serves the pastes, so its event loop runs meanwhile.
std::vector<QByteArray> paste(const QString& target, int readers) {
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<QByteArray> pasted(static_cast<size_t>(readers));
    for (int i = 0; i < readers; ++i) {
        auto& p = processes.emplace_back(std::make_unique<QProcess>());
        QObject::connect(p.get(), &QProcess::readyReadStandardOutput,
                         [&pasted, i, p = p.get()] { pasted[size_t(i)] += p->readAllStandardOutput(); });
        p->start("xclip", {"-o", "-selection", "clipboard", "-t", target});
    }
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return std::all_of(processes.begin(), processes.end(),
                           [](const auto& p) { return p->state() == QProcess::NotRunning; });
    }, 60000));
    for (int i = 0; i < readers; ++i) pasted[size_t(i)] += processes[size_t(i)]->readAllStandardOutput();
    return pasted;
}

} // namespace

TEST(ClipboardWriterX11, OtherProgramsPasteTheExactBytesLargeOrSmall) {
    REQUIRE_X_SERVER();
    const QImage image = noise({900, 700});
    const std::optional<QByteArray> png = ImageUtils::pngData(image);
    ASSERT_TRUE(png);
    ASSERT_GT(png->size(), 4 * ClipboardServing::pieceBytes);
    ASSERT_TRUE(ClipboardWriter::put(ClipboardWriter::imageData(*png)));

    // This process gets the image itself, decoded from the bytes.
    const QImage read = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(read.size(), image.size());
    int differ = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) differ += read.pixel(x, y) != image.pixel(x, y);
    EXPECT_EQ(differ, 0);

    for (const QByteArray& pasted : paste("image/png", 2)) EXPECT_TRUE(pasted == *png) << pasted.size();
    EXPECT_TRUE(paste("TARGETS", 1).front().contains("image/png"));

    // A small image goes in one piece, as before.
    const std::optional<QByteArray> small = ImageUtils::pngData(noise({20, 10}));
    ASSERT_TRUE(small && small->size() < ClipboardServing::pieceBytes);
    ASSERT_TRUE(ClipboardWriter::put(ClipboardWriter::imageData(*small)));
    EXPECT_TRUE(paste("image/png", 1).front() == *small);
    // And the large one once more, after the small one replaced it.
    ASSERT_TRUE(ClipboardWriter::put(ClipboardWriter::imageData(*png, image)));
    EXPECT_TRUE(paste("image/png", 1).front() == *png);
}

} // namespace inClipboardWriterX11Test
