// Recovery at launch of a recording that the app did not finish.

#include "Platform/AwaitTask.h"
#include "Platform/MovieWriter.h"
#include "Platform/Paths.h"
#include "Recording/DamagedRecording.h"
#include "Recording/RecorderFeatures.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/RecoveryMarker.h"
#include "Recording/ScreenRecorder.h"
#include "Settings/Prefs.h"
#include "Platform/Defaults.h"
#include "Shell/Toast.h"
#include "TestSupport.h"
#include "LogCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QWidget>
#include <functional>
#include <iostream>
#include <gtest/gtest.h>

namespace inRecoveryTest {

using namespace RecordingTest;

namespace {

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

QStringList historyMovies() {
    return QDir(Paths::historyFolder()).entryList({"*.mov"}, QDir::Files);
}

// A movie of `seconds` written as a recording would leave it, cut off in the
// middle of its last fragment. Noisy frames make it large (about 1.5 Mbit/s).
QString interruptedMovie(double seconds, bool noisy = false) {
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
    QRandomGenerator noise(7);
    for (int i = 0; i < int(seconds * 30); ++i) {
        image.fill(QColor(i % 255, 100, 200));
        if (noisy)
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, noise.generate() | 0xff000000u);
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

QString newIn(const QStringList& after, const QStringList& before) {
    for (const QString& m : after)
        if (!before.contains(m)) return Paths::historyFolder() + "/" + m;
    return {};
}

QString toastText() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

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
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    for (const QString& name : {"framelux-camera-" + id + ".mov", "framelux-clean-" + id + ".mov",
                                "framelux-" + id + ".gif", "framelux-" + id + ".mov.head"})
        QFile(RecoveryFiles::inProgressDir() + "/" + name).open(QIODevice::WriteOnly);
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

// The playable part is copied beside the movie, on the data folder's file
// system, never into the small runtime folder; a copy that fails keeps the
// movie and its marker, says why, and a later launch with room delivers it.
TEST(Recovery, SalvageNeedsRoomOnlyBesideTheMovie) {
    quietDelivery();
    {
        Tmpfs runtime(TestSupport::home() + "/small-runtime", "128k");
        if (!runtime.mounted()) GTEST_SKIP() << runtime.why;
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", (TestSupport::home() + "/small-runtime").toUtf8());
        const QStringList before = historyMovies();
        const QString movie = interruptedMovie(4.0, true);
        EXPECT_GT(QFileInfo(movie).size(), 256 << 10);
        RecoveryFiles::writeMarker({"video", movie, 0});
        awaitVoid(ScreenRecorder::recoverIfNeeded());
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        EXPECT_EQ(historyMovies().size(), before.size() + 1) << toastText().toStdString();
        EXPECT_TRUE(entries(RecoveryFiles::inProgressDir()).isEmpty());
    }
    {
        Tmpfs full(RecoveryFiles::inProgressDir(), "4m"); // the movie and two copies fit
        ASSERT_TRUE(full.mounted()) << full.why;
        const QStringList before = historyMovies();
        const QString movie = interruptedMovie(4.0, true);
        RecoveryFiles::writeMarker({"video", movie, 0});
        full.fill("filler", 16 << 10);
        awaitVoid(ScreenRecorder::recoverIfNeeded());
        EXPECT_TRUE(QFileInfo::exists(movie));
        EXPECT_TRUE(RecoveryFiles::readMarker());
        EXPECT_EQ(historyMovies(), before);
        EXPECT_TRUE(toastText().contains("No space left on device")) << toastText().toStdString();
        EXPECT_TRUE(toastText().contains(RecoveryFiles::inProgressDir())) << toastText().toStdString();
        // It says how much room recovering takes: about the movie's size.
        const QString needs = QString("Recovering it needs about %1 MB free beside it")
                                  .arg(std::max<qint64>(1, (MovieRepair::playableLength(movie) + (1 << 20) - 1) >> 20));
        EXPECT_TRUE(toastText().contains(needs)) << toastText().toStdString();

        // Room again: the next launch delivers it.
        QFile::remove(RecoveryFiles::inProgressDir() + "/filler");
        awaitVoid(ScreenRecorder::recoverIfNeeded());
        ASSERT_EQ(historyMovies().size(), before.size() + 1);
        EXPECT_EQ(decodeErrors(newIn(historyMovies(), before)), "");
        EXPECT_TRUE(entries(RecoveryFiles::inProgressDir()).isEmpty());
    }
}

// After a full disk there is room for the recovered movie beside the
// interrupted one, but not for a second copy: it is recovered all the same,
// in one pass.
TEST(Recovery, SalvageTakesRoomForOneCopy) {
    quietDelivery();
    Tmpfs disk(RecoveryFiles::inProgressDir(), "4m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why;
    const QStringList before = historyMovies();
    const QString movie = interruptedMovie(4.0, true);
    const qint64 size = QFileInfo(movie).size();
    ASSERT_GT(size, 512 << 10);
    RecoveryFiles::writeMarker({"video", movie, 0});
    disk.fill("filler", size * 13 / 10); // one copy and a little
    awaitVoid(ScreenRecorder::recoverIfNeeded());
    ASSERT_EQ(historyMovies().size(), before.size() + 1) << toastText().toStdString();
    EXPECT_EQ(decodeErrors(newIn(historyMovies(), before)), "");
    EXPECT_FALSE(RecoveryFiles::readMarker());
    EXPECT_EQ(entries(RecoveryFiles::inProgressDir()), QStringList{"filler"});
}

// A part the app was killed in, damaged: its sound track's sample counts
// gone, its second fragment's start time moved later or earlier. What the
// recovery keeps ends at the jump, the silence it gives the empty sound
// track is as long as the kept picture, and its time and output are bounded
// by the part's frames: a jump in time is damage to cut at, not a span to
// fill. Recovered first with no room, it says how much it needs: as much
// as the copy then takes.
TEST(Recovery, ATimeJumpInAPartIsCutAtNotFilled) {
    quietDelivery();
    struct Case {
        const char* what;
        qint64 offset; // seconds added to the start of the video fragments from the second on
    };
    const Case cases[] = {
        {"no jump", 0},
        {"an hour later", 3600},
        {"a million hours later", 3600LL * 1000000},
        {"an hour earlier", -3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tmpfs disk(RecoveryFiles::inProgressDir(), "12m");
        if (!disk.mounted()) GTEST_SKIP() << disk.why;
        const QStringList before = historyMovies();
        const QString part = killedRecording();
        const std::optional<double> damaged = damageRecording(part, c.offset);
        ASSERT_TRUE(damaged);
        // The frames up to the damage; without a jump, all 90.
        const double seconds = c.offset ? *damaged : 3.0;
        const qint64 partSize = QFileInfo(part).size();
        const QStringList left = entries(RecoveryFiles::inProgressDir());

        disk.fill("filler", 4 << 10);
        awaitVoid(ScreenRecorder::recoverIfNeeded(), 60000);
        const auto asked = QRegularExpression("needs about (\\d+) MB free").match(toastText());
        ASSERT_TRUE(asked.hasMatch()) << toastText().toStdString();
        QStringList leftWithFiller = QStringList(left) << "filler";
        leftWithFiller.sort();
        EXPECT_EQ(entries(RecoveryFiles::inProgressDir()), leftWithFiller) << "the part stays, no copy";

        QFile::remove(RecoveryFiles::inProgressDir() + "/filler");
        QElapsedTimer clock;
        clock.start();
        awaitVoid(ScreenRecorder::recoverIfNeeded(), 60000);
        const qint64 ms = clock.elapsed();
        const QString movie = newIn(historyMovies(), before);
        ASSERT_FALSE(movie.isEmpty()) << toastText().toStdString();
        const qint64 size = QFileInfo(movie).size();
        const double duration = ffprobe(movie)["format"].toObject()["duration"].toString().toDouble();
        std::cerr << c.what << ": a part of " << partSize << " bytes recovered in " << ms << " ms as " << duration
                  << " s, " << size << " bytes; " << asked.captured(1).toStdString() << " MB asked for\n";
        EXPECT_LT(ms, 10000);
        EXPECT_NEAR(duration, seconds, 0.1);
        EXPECT_LE(size, partSize + (64 << 10));
        EXPECT_EQ(decodeErrors(movie), "");
        const QJsonArray streams = ffprobe(movie)["streams"].toArray();
        ASSERT_EQ(streams.size(), 2);
        EXPECT_EQ(streams[1].toObject()["codec_type"].toString(), "audio");
        EXPECT_NEAR(streams[1].toObject()["duration"].toString().toDouble(), seconds, 0.1) << "the sound's silence";
        const qint64 askedBytes = asked.captured(1).toLongLong() << 20;
        EXPECT_GE(askedBytes, size);
        EXPECT_LT(askedBytes, size + (1 << 20) + (128 << 10));
        EXPECT_TRUE(entries(RecoveryFiles::inProgressDir()).isEmpty())
            << entries(RecoveryFiles::inProgressDir()).join(",").toStdString();
    }
}

// Another process on the same data folder that records holds the claim:
// its live movie is not "recovered" from under it.
TEST(Recovery, AnotherProcessesLiveRecordingIsLeftAlone) {
    quietDelivery();
    const QStringList before = historyMovies();
    const QString movie = interruptedMovie(3.0);
    RecoveryFiles::writeMarker({"video", movie, 0});
    QProcess holder;
    holder.start("flock", {"--exclusive", Paths::dataFolder() + "/.recorder.lock", "-c", "echo held; exec cat"});
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << "flock (util-linux) is needed";
    awaitVoid(ScreenRecorder::recoverIfNeeded());
    EXPECT_TRUE(QFileInfo::exists(movie));
    EXPECT_TRUE(RecoveryFiles::readMarker());
    EXPECT_EQ(historyMovies(), before);

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    awaitVoid(ScreenRecorder::recoverIfNeeded());
    EXPECT_EQ(historyMovies().size(), before.size() + 1);
}

// An InProgress folder that is a link: the clean-up removes only the
// recorder's own entries and never follows a link; a link to a folder
// others can read is not used at all.
TEST(Recovery, ALinkedInProgressFolder) {
    quietDelivery();
    const QString inProgress = RecoveryFiles::inProgressDir();
    struct Case {
        const char* what;
        QFile::Permissions mode;
        bool used;
    };
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const Case cases[] = {
        {"a shared folder", owner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther, false},
        {"a private folder", owner, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString target = TestSupport::home() + QString("/linked-%1").arg(++n);
        const QString outside = TestSupport::home() + QString("/outside-%1").arg(n);
        QDir().mkpath(target);
        QFile::setPermissions(target, c.mode);
        QDir().mkpath(outside);
        QFile(outside + "/keep.txt").open(QIODevice::WriteOnly);
        // The user's own files, also those named like the recorder's.
        const QStringList own = {"notes.txt", "framelux-notes.txt", "framelux-holiday.mov", "framelux-gif-2024"};
        for (const QString& name : own) QFile(target + "/" + name).open(QIODevice::WriteOnly);
        const QString frames = target + "/" + RecoveryFiles::newFrameFolderName();
        QDir().mkpath(frames);
        QFile(frames + "/frame_000000.jpg").open(QIODevice::WriteOnly);
        const QString leftMovie = target + "/" + RecoveryFiles::newMovieName();
        QFile(leftMovie).open(QIODevice::WriteOnly);
        const QString link = target + "/" + RecoveryFiles::newFrameFolderName();
        ASSERT_TRUE(QFile::link(outside, link));
        QDir(inProgress).removeRecursively();
        ASSERT_TRUE(QFile::link(target, inProgress));

        awaitVoid(ScreenRecorder::recoverIfNeeded());
        for (const QString& name : own) EXPECT_TRUE(QFileInfo::exists(target + "/" + name)) << c.what << " " << name.toStdString();
        EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt")) << c.what;
        EXPECT_EQ(QFileInfo::exists(frames), !c.used) << c.what;
        EXPECT_EQ(QFileInfo::exists(leftMovie), !c.used) << c.what;
        EXPECT_EQ(QFileInfo(link).isSymLink(), !c.used) << c.what;
        const auto userFlags = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
        EXPECT_EQ(QFileInfo(target).permissions() & ~userFlags, c.mode) << c.what; // never tightened through the link

        if (!c.used) {
            ScreenRecorder recorder;
            DisplayInfo display;
            display.frame = QRectF(0, 0, 400, 300);
            try {
                awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(display, QRectF(0, 0, 100, 100)), false, {},
                                         quietRecordingOptions()));
                ADD_FAILURE() << "a recording started in " << c.what;
            } catch (const std::exception& e) {
                EXPECT_TRUE(describeError(e).contains("not private")) << describeError(e).toStdString();
            }
            EXPECT_EQ(recorder.state(), ScreenRecorder::State::idle);
        }
        QFile::remove(inProgress);
    }
}

// A recording is recovered by what it holds, whatever its marker says: none,
// an empty one, one cut short, one far larger than any marker (refused
// unread, and left in place), one that names another kind. Markers that
// cannot be read stay; the movie is delivered all the same.
TEST(Recovery, AMovieIsRecoveredWhateverItsMarkerSays) {
    quietDelivery();
    struct Case {
        const char* what;
        std::function<void(const QString& movie)> mark;
        bool markerStays;
    };
    auto write = [](const QByteArray& bytes) {
        QFile marker(RecoveryFiles::markerPath());
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(bytes);
    };
    const Case cases[] = {
        {"no marker", [](const QString&) {}, false},
        {"an empty marker", [&](const QString&) { write({}); }, true},
        {"a cut marker", [&](const QString&) { write(R"({"kind":"video","pa)"); }, true},
        {"a 2 MB marker", [&](const QString& movie) { write(RecoveryMarker{"video", movie, 0}.encode() + QByteArray(2 << 20, ' ')); }, true},
        {"a marker of another kind", [](const QString& movie) { RecoveryFiles::writeMarker({"gif", movie, 10}); }, false},
    };
    for (const Case& c : cases) {
        const QStringList before = historyMovies();
        const QString movie = interruptedMovie(3.0); // a whole fragment of 2 s, then a torn one
        c.mark(movie);
        LogCapture log;
        awaitVoid(ScreenRecorder::recoverIfNeeded());
        const QString delivered = newIn(historyMovies(), before);
        ASSERT_FALSE(delivered.isEmpty()) << c.what << "\n" << log.lines().join("\n").toStdString();
        EXPECT_EQ(decodeErrors(delivered), "") << c.what;
        const double duration = ffprobe(delivered)["format"].toObject()["duration"].toString().toDouble();
        EXPECT_GE(duration, 1.9) << c.what; // the whole fragment and the whole frames of the torn one
        EXPECT_LT(duration, 3.0) << c.what;
        EXPECT_FALSE(QFileInfo::exists(movie)) << c.what;
        EXPECT_EQ(QFileInfo::exists(RecoveryFiles::markerPath()), c.markerStays) << c.what;
        RecoveryFiles::removeMarker();
        EXPECT_TRUE(entries(RecoveryFiles::inProgressDir()).isEmpty())
            << c.what << ": " << entries(RecoveryFiles::inProgressDir()).join(",").toStdString();
    }
}

// Every kind of entry the recorder leaves in the InProgress folder, with no
// marker: what holds a recording is delivered, the rest is removed, and each
// removal says what went and why in the log.
TEST(Recovery, EveryEntryOfTheInProgressFolderIsRecoveredOrLogged) {
    quietDelivery();
    RecorderFeatures::install();
    const QString dir = RecoveryFiles::inProgressDir();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto gifs = [] { return QDir(Paths::historyFolder()).entryList({"*.gif"}, QDir::Files); };
    auto frames = [](int count) {
        const QString folder = RecoveryFiles::inProgressDir() + "/" + RecoveryFiles::newFrameFolderName();
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            QImage image(80, 60, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 90, 200, 220));
            image.save(QString("%1/frame_%2.jpg").arg(folder).arg(i, 6, 10, QChar('0')), "JPEG", 85);
        }
        return folder;
    };
    auto file = [&](const QString& name, const QByteArray& bytes = {}) {
        QFile f(dir + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    const QStringList moviesBefore = historyMovies();
    const QStringList gifsBefore = gifs();
    const QString movie = interruptedMovie(3.0);
    const QString gif = frames(4);
    // Nothing to recover in these: each goes, with its reason.
    struct Gone {
        QString path;
        const char* why;
    };
    const QString outside = TestSupport::home() + "/outside.mov";
    QFile::copy(movie, outside);
    const QString link = dir + "/" + RecoveryFiles::newMovieName();
    QFile::link(outside, link);
    const std::vector<Gone> gone = {
        {file(RecoveryFiles::newMovieName(), QByteArray(3000, 'x')), "it holds no whole frame"},
        {frames(2), "2 frames are too few for a GIF"},
        {file("framelux-camera-" + id + ".mov"), "the camera movie of an interrupted recording"},
        {file("framelux-clean-" + id + ".mov"), "a second name of a delivered movie"},
        {file("framelux-" + id + ".gif"), "a GIF whose encoding was cut short"},
        {file("framelux-" + id + ".mov.head"), "a copy an earlier version made"},
        {file("framelux-recovering-" + id + ".mov", QByteArray(3000, 'x')), "a copy a recovery left unfinished"},
        {link, "a link"},
    };
    LogCapture log;
    awaitVoid(ScreenRecorder::recoverIfNeeded(), 60000);
    const QString lines = log.lines().join("\n");

    const QString deliveredMovie = newIn(historyMovies(), moviesBefore);
    ASSERT_FALSE(deliveredMovie.isEmpty()) << lines.toStdString();
    EXPECT_GE(ffprobe(deliveredMovie)["format"].toObject()["duration"].toString().toDouble(), 1.9);
    EXPECT_EQ(gifs().size(), gifsBefore.size() + 1) << lines.toStdString();
    for (const QString& recovered : {movie, gif}) {
        EXPECT_FALSE(QFileInfo::exists(recovered)) << recovered.toStdString();
        EXPECT_TRUE(lines.contains(recovered + " has no recovery marker")) << lines.toStdString();
    }
    for (const Gone& g : gone) {
        const QString name = QFileInfo(g.path).fileName();
        EXPECT_FALSE(QFileInfo(g.path).exists() || QFileInfo(g.path).isSymLink()) << name.toStdString();
        const bool said = std::any_of(log.lines().begin(), log.lines().end(), [&](const QString& line) {
            return line.contains(name) && line.contains(g.why);
        });
        EXPECT_TRUE(said) << name.toStdString() << " (" << g.why << ") went unsaid:\n" << lines.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(outside)); // a link is removed, never followed
    EXPECT_TRUE(entries(dir).isEmpty()) << entries(dir).join(",").toStdString();
}

// A GIF that an earlier version finished in the runtime folder and never
// delivered goes with the launch clean-up; other files there stay.
TEST(Recovery, FinishedLeftoversInTheRuntimeFolderGo) {
    quietDelivery();
    const QString runtime = Paths::privateTempFolder();
    const QString orphan = runtime + "/framelux-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".gif";
    const QString other = runtime + "/framelux-notes.gif";
    for (const QString& path : {orphan, other}) QFile(path).open(QIODevice::WriteOnly);
    awaitVoid(ScreenRecorder::recoverIfNeeded());
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_TRUE(QFileInfo::exists(other));
    QFile::remove(other);
}

} // namespace inRecoveryTest
