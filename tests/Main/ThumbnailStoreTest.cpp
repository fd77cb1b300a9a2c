#include "LogCapture.h"
#include "Main/ThumbnailStore.h"
#include "Main/ThumbnailView.h"
#include "Platform/AwaitTask.h"
#include "Platform/Clock.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace inThumbnailStoreTest {

namespace {

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
bool ffmpeg(const QStringList& args) { return run("ffmpeg", QStringList{"-y", "-loglevel", "error"} + args); }

QImage halves(QSize size, QColor left, QColor right) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(left);
    QPainter p(&img);
    p.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), right);
    return img;
}

bool save(const QImage& image, const QString& path, const char* format) {
    QImageWriter w(path, format);
    return w.write(image);
}

// A PNG whose header declares a huge picture over a few bytes of data.
QByteArray pngBomb(quint32 side) {
    auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray c;
        QDataStream s(&c, QIODevice::WriteOnly);
        s << quint32(data.size());
        QByteArray body = QByteArray(type, 4) + data;
        c += body;
        quint32 crc = 0xffffffffu;
        for (char ch : body) {
            crc ^= quint8(ch);
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xffffffffu;
        QDataStream t(&c, QIODevice::Append);
        t << crc;
        return c;
    };
    QByteArray ihdr;
    QDataStream s(&ihdr, QIODevice::WriteOnly);
    s << side << side << quint8(8) << quint8(6) << quint8(0) << quint8(0) << quint8(0);
    const QByteArray zipped = qCompress(QByteArray(64, '\0')).mid(4); // a zlib stream
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", zipped) + chunk("IEND", {});
}

// A JPEG carrying an EXIF orientation tag, written by hand: an APP1
// segment with one IFD entry (0x0112, SHORT) right after the start marker.
bool saveJpegWithOrientation(const QImage& image, const QString& path, quint16 orientation) {
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "jpg", 92)) return false;
    }
    const QByteArray tiff = QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8) + QByteArray("\x00\x01", 2) +
                            QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8) +
                            QByteArray(1, char(orientation >> 8)) + QByteArray(1, char(orientation & 0xff)) +
                            QByteArray(2, '\0') + QByteArray(4, '\0');
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    const int length = int(payload.size()) + 2;
    const QByteArray app1 = QByteArray("\xff\xe1", 2) + QByteArray(1, char(length >> 8)) +
                            QByteArray(1, char(length & 0xff)) + payload;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(jpeg.left(2) + app1 + jpeg.mid(2)) > 0;
}

struct Thumbnails : ::testing::Test {
    QString dir;
    QString cacheDir;
    void SetUp() override {
        dir = TestSupport::home() + "/thumbs-" + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        cacheDir = dir + "/cache";
    }
    QImage get(ThumbnailStore& store, const QString& path, int maxPixels = 640) {
        return awaitTask(store.thumbnail(path, maxPixels));
    }
};

QColor centreColour(const QImage& img, double fx = 0.5, double fy = 0.5) {
    return img.pixelColor(int(img.width() * fx), int(img.height() * fy));
}

bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST_F(Thumbnails, KindsOfFilesTable) {
    // Fixtures made here with independent tools.
    const QString png = dir + "/wide.png", jpeg = dir + "/turned.jpg", gif = dir + "/two.gif", mov = dir + "/CLIP.MOV",
                  rotated = dir + "/rotated.mp4", shortMovie = dir + "/short.mp4", bare = dir + "/capture",
                  text = dir + "/notes.png", truncated = dir + "/cut.png", webp = dir + "/pic.webp",
                  tiff = dir + "/pic.tiff", mislabelled = dir + "/really-png.jpg";
    ASSERT_TRUE(save(halves({1000, 500}, Qt::red, Qt::blue), png, "png"));
    ASSERT_TRUE(save(halves({1000, 500}, Qt::red, Qt::blue), bare, "png"));
    ASSERT_TRUE(save(halves({1000, 500}, Qt::red, Qt::blue), mislabelled, "png"));
    ASSERT_TRUE(save(halves({300, 200}, Qt::green, Qt::blue), webp, "webp"));
    ASSERT_TRUE(save(halves({300, 200}, Qt::green, Qt::blue), tiff, "tiff"));
    // EXIF orientation 6: shown turned a quarter clockwise, the left half on top.
    ASSERT_TRUE(saveJpegWithOrientation(halves({1000, 500}, Qt::red, Qt::blue), jpeg, 6));
    {
        QProcess identify; // an independent reader agrees on the tag
        identify.start("identify", {"-format", "%[orientation]", jpeg});
        identify.waitForFinished(30000);
        ASSERT_EQ(identify.readAllStandardOutput(), "RightTop");
    }
    // Two frames, red then green: the first one shows.
    ASSERT_TRUE(run("convert", {"-delay", "20", "-size", "120x80", "xc:red", "xc:lime", gif}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "1", "-pix_fmt", "yuv420p",
                        "-c:v", "libx264", "-f", "mov", mov}));
    const QString plain = dir + "/plain.mp4";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "1", "-pix_fmt", "yuv420p",
                        "-c:v", "libx264", plain}));
    ASSERT_TRUE(ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=160x120:rate=25", "-t", "0.2", "-pix_fmt", "yuv420p",
                        "-c:v", "libx264", shortMovie}));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just some words, not a picture\n");
        QFile whole(png), cut(truncated);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        const QByteArray bytes = whole.readAll();
        cut.write(bytes.left(bytes.size() / 3));
    }

    ThumbnailStore store(cacheDir);
    const struct {
        QString path;
        int maxPixels;
        QSize size; // empty: nothing expected
        QColor top;
        const char* what;
    } cases[] = {
        {png, 200, {200, 100}, Qt::red, "PNG at 200"},
        {png, 640, {640, 320}, Qt::red, "PNG at 640"},
        {jpeg, 200, {100, 200}, Qt::red, "JPEG turned by EXIF"},
        {gif, 640, {120, 80}, Qt::red, "GIF's first frame"},
        {webp, 640, {300, 200}, Qt::green, "WebP"},
        {tiff, 100, {100, 67}, Qt::green, "TIFF"},
        {bare, 200, {200, 100}, Qt::red, "no extension"},
        {mislabelled, 200, {200, 100}, Qt::red, "PNG named .jpg"},
        {mov, 200, {200, 150}, QColor(), "CLIP.MOV"},
        {rotated, 200, {150, 200}, QColor(), "rotated MP4"},
        {shortMovie, 640, {160, 120}, Qt::red, "0.2 s movie"},
        {text, 640, {}, QColor(), "a text file"},
        {truncated, 640, {}, QColor(), "truncated PNG"},
    };
    for (const auto& c : cases) {
        const QImage img = get(store, c.path, c.maxPixels);
        if (c.size.isEmpty()) {
            EXPECT_TRUE(img.isNull()) << c.what;
            EXPECT_TRUE(store.cached(c.path, c.maxPixels).isNull()) << c.what;
            continue;
        }
        ASSERT_FALSE(img.isNull()) << c.what;
        EXPECT_NEAR(img.width(), c.size.width(), 1) << c.what;
        EXPECT_NEAR(img.height(), c.size.height(), 1) << c.what;
        if (c.top.isValid()) EXPECT_TRUE(near(centreColour(img, 0.25, 0.1), c.top)) << c.what;
        EXPECT_FALSE(store.cached(c.path, c.maxPixels).isNull()) << c.what;
    }
    // The 200-pixel thumbnail never answers a 640-pixel request.
    EXPECT_EQ(store.cached(png, 200).width(), 200);
    EXPECT_EQ(store.cached(png, 640).width(), 640);
}

TEST_F(Thumbnails, OverwrittenFileGetsANewThumbnail) {
    const QString path = dir + "/shot.png";
    ASSERT_TRUE(save(halves({400, 300}, Qt::red, Qt::red), path, "png"));
    ThumbnailStore store(cacheDir);
    EXPECT_TRUE(near(centreColour(get(store, path)), Qt::red));
    ASSERT_TRUE(save(halves({400, 300}, Qt::blue, Qt::blue), path, "png"));
    struct timeval later[2] = {{2'000'000'000, 0}, {2'000'000'000, 0}};
    ::utimes(QFile::encodeName(path).constData(), later);
    EXPECT_TRUE(store.cached(path, 640).isNull());
    EXPECT_TRUE(near(centreColour(get(store, path)), Qt::blue));
}

TEST_F(Thumbnails, RequestsForOneKeyShareTheWork) {
    const QString path = dir + "/big.png";
    ASSERT_TRUE(save(halves({2400, 1600}, Qt::red, Qt::blue), path, "png"));
    ThumbnailStore store({});
    QImage a, b;
    auto ta = store.thumbnail(path, 300);
    auto tb = store.thumbnail(path, 300);
    a = awaitTask(std::move(ta));
    b = awaitTask(std::move(tb));
    EXPECT_FALSE(a.isNull());
    EXPECT_EQ(a, b);
    EXPECT_EQ(store.stats().made, 1);
    EXPECT_EQ(store.stats().coalesced, 1);
    get(store, path, 300);
    EXPECT_EQ(store.stats().memoryHits, 1);
}

TEST_F(Thumbnails, CapsHoldWithTwoThousandEntries) {
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
        QImage img(24, 16, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(i % 360, 200, 200));
        ASSERT_TRUE(save(img, QStringLiteral("%1/f%2.png").arg(dir).arg(i), "png"));
    }
    ThumbnailStore store(cacheDir);
    store.setMemoryLimit(200 * 1024);
    store.setDiskLimit(300 * 1024);
    qint64 peakMemory = 0;
    for (int start = 0; start < n; start += 100) {
        std::vector<QCoro::Task<QImage>> tasks;
        for (int i = start; i < start + 100; ++i) tasks.push_back(store.thumbnail(QStringLiteral("%1/f%2.png").arg(dir).arg(i), 640));
        for (auto& t : tasks) EXPECT_FALSE(awaitTask(std::move(t)).isNull());
        peakMemory = std::max(peakMemory, store.memoryBytes());
    }
    EXPECT_LE(peakMemory, 200 * 1024);
    EXPECT_GT(store.memoryCount(), 10);
    store.waitForIdle();
    store.pruneDisk();
    qint64 onDisk = 0;
    int files = 0;
    for (QDirIterator it(cacheDir, QDir::Files); it.hasNext();) {
        it.next();
        onDisk += it.fileInfo().size();
        ++files;
    }
    EXPECT_LE(onDisk, 300 * 1024);
    EXPECT_GT(files, 10);
    EXPECT_EQ(onDisk, store.diskBytes());
    // The folder is private.
    EXPECT_EQ(QFileInfo(cacheDir).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther), 0);
}

TEST_F(Thumbnails, DiskCacheSurvivesARestartAndDropsVanishedFiles) {
    const QString kept = dir + "/kept.png", gone = dir + "/gone.png";
    ASSERT_TRUE(save(halves({800, 600}, Qt::red, Qt::blue), kept, "png"));
    ASSERT_TRUE(save(halves({800, 600}, Qt::green, Qt::blue), gone, "png"));
    {
        ThumbnailStore first(cacheDir);
        EXPECT_FALSE(get(first, kept).isNull());
        EXPECT_FALSE(get(first, gone).isNull());
        first.waitForIdle();
    }
    EXPECT_EQ(QDir(cacheDir).entryList(QDir::Files).size(), 2);
    QFile::remove(gone);
    ThumbnailStore second(cacheDir);
    second.waitForIdle(); // the start-up pruning
    EXPECT_EQ(QDir(cacheDir).entryList(QDir::Files).size(), 1);
    const QImage again = get(second, kept);
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(again.size(), QSize(640, 480));
    EXPECT_TRUE(near(centreColour(again, 0.25), Qt::red, 12));
    EXPECT_EQ(second.stats().diskHits, 1);
    EXPECT_EQ(second.stats().made, 0);
}

TEST_F(Thumbnails, BadInputGivesNothingAndCachesNothing) {
    const QString fifo = dir + "/pipe.png", folder = dir + "/folder.png", bomb = dir + "/bomb.png",
                  silent = dir + "/silent.mp4", fakeMovie = dir + "/fake.mov";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir().mkpath(folder);
    {
        QFile f(bomb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngBomb(60000));
        QFile m(fakeMovie);
        ASSERT_TRUE(m.open(QIODevice::WriteOnly));
        m.write("not a movie at all");
    }
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", silent}));
    ThumbnailStore store(cacheDir);
    for (const QString& path : {fifo, folder, QStringLiteral("/dev/zero"), bomb, silent, fakeMovie,
                                dir + "/missing.png", QString()}) {
        EXPECT_TRUE(get(store, path).isNull()) << path.toStdString();
        EXPECT_TRUE(store.cached(path, 640).isNull());
    }
    EXPECT_EQ(store.memoryCount(), 0);
    store.waitForIdle();
    EXPECT_EQ(QDir(cacheDir).entryList(QDir::Files).size(), 0);
}

TEST_F(Thumbnails, UnusableCacheFolderKeepsThumbnailsInMemory) {
    const QString blocker = dir + "/not-a-folder";
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString path = dir + "/a.png";
    ASSERT_TRUE(save(halves({300, 200}, Qt::red, Qt::blue), path, "png"));
    LogCapture log;
    ThumbnailStore store(blocker + "/thumbnails");
    EXPECT_FALSE(store.diskEnabled());
    EXPECT_TRUE(std::any_of(log.lines().begin(), log.lines().end(),
                            [](const QString& l) { return l.contains("stay in memory"); }));
    EXPECT_FALSE(get(store, path).isNull());
    EXPECT_FALSE(store.cached(path, 640).isNull());
}

TEST_F(Thumbnails, ViewShowsCachedAtOnceAndFadesInAMiss) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    const QString path = dir + "/v.png", text = dir + "/v.txt";
    ASSERT_TRUE(save(halves({800, 400}, Qt::red, Qt::blue), path, "png"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("words");
    }
    ThumbnailStore store({});
    {
        ThumbnailView miss(nullptr, &store);
        miss.resize(160, 120);
        miss.setPath(path);
        EXPECT_TRUE(miss.showsSpinner());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !miss.isLoading(); }));
        ASSERT_FALSE(miss.image().isNull());
        EXPECT_NEAR(miss.imageOpacity(), 0, 1e-9);
        clock.advance(125);
        EXPECT_GT(miss.imageOpacity(), 0.3);
        EXPECT_LT(miss.imageOpacity(), 1);
        clock.advance(125);
        EXPECT_DOUBLE_EQ(miss.imageOpacity(), 1);
    }
    ThumbnailView hit(nullptr, &store);
    hit.setPath(path);
    EXPECT_FALSE(hit.isLoading());
    EXPECT_FALSE(hit.showsSpinner());
    EXPECT_DOUBLE_EQ(hit.imageOpacity(), 1);
    // Not a picture: the spinner stays; the old picture is kept until a new one comes.
    ThumbnailView none(nullptr, &store);
    none.setPath(text);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !none.isLoading(); }));
    EXPECT_TRUE(none.showsSpinner());
    hit.setPath(text);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !hit.isLoading(); }));
    EXPECT_FALSE(hit.image().isNull());
    Clock::setCurrent(nullptr);
}

} // namespace inThumbnailStoreTest
