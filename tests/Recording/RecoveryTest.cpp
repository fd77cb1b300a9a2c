// Recovery at launch of a recording that the app did not finish.

#include "Platform/AwaitTask.h"
#include "Platform/MovieWriter.h"
#include "Platform/Paths.h"
#include "Recording/RecorderFeatures.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/RecoveryMarker.h"
#include "Recording/ScreenRecorder.h"
#include "Settings/Prefs.h"
#include "Platform/Defaults.h"
#include "Support/Toast.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

using namespace RecordingTest;

namespace {

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

QStringList historyMovies() {
    return QDir(Paths::historyFolder()).entryList({"*.mov"}, QDir::Files);
}

// A movie of `seconds` written as a recording would leave it, cut off in the
// middle of its last fragment.
QString interruptedMovie(double seconds) {
    const QString path = RecoveryFiles::inProgressDir() + "/" + RecoveryFiles::newMovieName();
    MovieSettings s;
    s.path = path;
    s.size = {160, 120};
    s.fps = 30;
    s.bitRate = 1500000;
    s.keyFrameInterval = 60;
    auto writer = MovieWriter::create();
    writer->start(s);
    QImage image(160, 120, QImage::Format_RGB32);
    for (int i = 0; i < int(seconds * 30); ++i) {
        image.fill(QColor(i % 255, 100, 200));
        while (!writer->appendVideo(image, i)) QThread::msleep(2);
    }
    EXPECT_TRUE(writer->finish());
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    f.close();
    const qint64 lastMoof = bytes.lastIndexOf("moof") - 4;
    f.resize(lastMoof + 100);
    return path;
}

void quietDelivery() {
    Prefs::registerDefaults();
    Defaults::shared().set("showQuickAccess", false);
    Defaults::shared().set("copyToClipboard", false);
    Defaults::shared().set("captureSound", false);
}

} // namespace

TEST(Recovery, InterruptedMovieIsDeliveredOnce) {
    quietDelivery();
    const QStringList before = historyMovies();
    const QString movie = interruptedMovie(5.0);
    // Leftovers of an earlier run go with the clean-up.
    QDir().mkpath(RecoveryFiles::inProgressDir() + "/" + RecoveryFiles::newFrameFolderName());
    QFile(RecoveryFiles::inProgressDir() + "/framelux-camera-x.mov").open(QIODevice::WriteOnly);
    RecoveryFiles::writeMarker({"video", movie, 0});

    awaitVoid(ScreenRecorder::recoverIfNeeded());
    const QStringList after = historyMovies();
    ASSERT_EQ(after.size(), before.size() + 1);
    QString delivered;
    for (const QString& m : after)
        if (!before.contains(m)) delivered = Paths::historyFolder() + "/" + m;
    EXPECT_EQ(decodeErrors(delivered), "");
    const double duration = ffprobe(delivered)["format"].toObject()["duration"].toString().toDouble();
    EXPECT_GE(duration, 3.9);
    EXPECT_LT(duration, 4.99); // the torn fragment is gone
    ASSERT_TRUE(Toast::panel());
    EXPECT_EQ(Toast::panel()->accessibleName(), QString("Recovered interrupted recording (%1s)").arg(int(duration)));
    EXPECT_TRUE(entries(RecoveryFiles::inProgressDir()).isEmpty()) << entries(RecoveryFiles::inProgressDir()).join(",").toStdString();

    // The next launch finds nothing to deliver.
    awaitVoid(ScreenRecorder::recoverIfNeeded());
    EXPECT_EQ(historyMovies().size(), after.size());
}

TEST(Recovery, BadMarkersTouchNothingOutside) {
    quietDelivery();
    const QStringList before = historyMovies();
    const QString outside = TestSupport::home() + "/precious.mov";
    QFile f(outside);
    f.open(QIODevice::WriteOnly);
    f.write("keep me");
    f.close();
    const QString link = RecoveryFiles::inProgressDir() + "/" + RecoveryFiles::newMovieName();
    QFile::link(outside, link);
    for (const QString& path : {outside, link, RecoveryFiles::inProgressDir() + "/../precious.mov"}) {
        RecoveryFiles::writeMarker({"video", path, 0});
        awaitVoid(ScreenRecorder::recoverIfNeeded());
        EXPECT_TRUE(QFile::exists(outside)) << path.toStdString();
        EXPECT_FALSE(RecoveryFiles::readMarker());
    }
    EXPECT_EQ(historyMovies(), before);
    EXPECT_TRUE(entries(RecoveryFiles::inProgressDir()).isEmpty());

    // Undecodable: the folder is emptied, the marker stays.
    QFile marker(RecoveryFiles::markerPath());
    marker.open(QIODevice::WriteOnly);
    marker.write(R"({"kind":"video","path":"x"})");
    marker.close();
    QFile(RecoveryFiles::inProgressDir() + "/" + RecoveryFiles::newMovieName()).open(QIODevice::WriteOnly);
    awaitVoid(ScreenRecorder::recoverIfNeeded());
    EXPECT_EQ(entries(RecoveryFiles::inProgressDir()), QStringList{"recovery.json"});
    RecoveryFiles::removeMarker();
}

TEST(Recovery, TooShortMovieIsDroppedQuietly) {
    quietDelivery();
    const QStringList before = historyMovies();
    const QString movie = interruptedMovie(2.3); // one whole fragment of 2 s would remain...
    QFile::resize(movie, 2000);                  // ...but the crash came before it
    RecoveryFiles::writeMarker({"video", movie, 0});
    Toast::show("before", 60);
    awaitVoid(ScreenRecorder::recoverIfNeeded());
    EXPECT_EQ(historyMovies(), before);
    EXPECT_EQ(Toast::panel()->accessibleName(), "before");
    EXPECT_TRUE(entries(RecoveryFiles::inProgressDir()).isEmpty());
}

TEST(Recovery, InterruptedGIFNeedsThreeFrames) {
    quietDelivery();
    RecorderFeatures::install();
    auto gifs = [] { return QDir(Paths::historyFolder()).entryList({"*.gif"}, QDir::Files); };
    const QStringList before = gifs();
    auto folderWith = [](int frames) {
        const QString dir = RecoveryFiles::inProgressDir() + "/" + RecoveryFiles::newFrameFolderName();
        QDir().mkpath(dir);
        for (int i = 0; i < frames; ++i) {
            QImage image(80, 60, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 90, 200, 220));
            image.save(QString("%1/frame_%2.jpg").arg(dir).arg(i, 6, 10, QChar('0')), "JPEG", 85);
        }
        // Other files do not count as frames.
        QFile(dir + "/frame_000099.png").open(QIODevice::WriteOnly);
        QFile(dir + "/frame_000098.JPG").open(QIODevice::WriteOnly);
        return dir;
    };
    // Two frames: nothing delivered, no toast, the folder gone.
    if (QWidget* old = Toast::panel()) old->setAccessibleName({});
    const QString two = folderWith(2);
    RecoveryFiles::writeMarker({"gif", two, 0});
    awaitVoid(ScreenRecorder::recoverIfNeeded());
    EXPECT_EQ(gifs(), before);
    EXPECT_FALSE(QFileInfo::exists(two));
    EXPECT_TRUE(!Toast::panel() || Toast::panel()->accessibleName().isEmpty());
    // Three frames at fps 0: one GIF at one frame a second, then the toast.
    const QString three = folderWith(3);
    RecoveryFiles::writeMarker({"gif", three, 0});
    awaitVoid(ScreenRecorder::recoverIfNeeded(), 60000);
    const QStringList after = gifs();
    ASSERT_EQ(after.size(), before.size() + 1);
    QString delivered;
    for (const QString& g : after)
        if (!before.contains(g)) delivered = Paths::historyFolder() + "/" + g;
    EXPECT_NEAR(ffprobe(delivered)["format"].toObject()["duration"].toString().toDouble(), 3.0, 0.05);
    ASSERT_TRUE(Toast::panel());
    EXPECT_EQ(Toast::panel()->accessibleName(), "Recovered interrupted GIF recording");
    EXPECT_FALSE(QFileInfo::exists(three));
    EXPECT_TRUE(entries(RecoveryFiles::inProgressDir()).isEmpty());
}
