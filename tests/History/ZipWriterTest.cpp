// ZipWriter: what goes into the archive (bytes, time, mode, method) as
// Python's zipfile reads it, what is refused, and that a failure leaves the
// destination as it was with nothing beside it.

#include "History/HistoryTestSupport.h"
#include "History/ZipWriter.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace inZipWriterTest {

using namespace HistoryTest;

namespace {

QStringList leftovers(const QString& folder) {
    return QDir(folder).entryList({".*.part"}, QDir::Files | QDir::Hidden);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ZipWriter, EntriesCarryTheFilesBytesTimeAndMode) {
    QTemporaryDir dir;
    // Larger than the read and write buffers, so both are filled and flushed
    // more than once; random, so stored bytes are checked one by one.
    QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
    const QString movie = dir.filePath("Clip.mp4"), notes = dir.filePath("notes.txt");
    writeFile(movie, big);
    writeFile(notes, QByteArray(20000, 'n'));
    ::chmod(QFile::encodeName(notes).constData(), 0640);
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 10));
    for (const QString& p : {movie, notes}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(when, QFileDevice::FileModificationTime);
    }
    const QString fifo = dir.filePath("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir().mkpath(dir.filePath("folder.png"));

    const QString dest = dir.filePath("out.zip");
    ZipWriter zip(dest);
    ASSERT_TRUE(zip.isOpen());
    ASSERT_TRUE(zip.addFolder("Top"));
    EXPECT_TRUE(zip.addFile(movie, "Top/Clip.mp4", true));
    EXPECT_TRUE(zip.addFile(notes, "Top/notes.txt", false));
    // Refused at once: no FIFO is opened (it would wait for a writer),
    // no folder or missing file is added.
    EXPECT_FALSE(zip.addFile(fifo, "Top/pipe.png", true));
    EXPECT_FALSE(zip.addFile(dir.filePath("folder.png"), "Top/folder.png", true));
    EXPECT_FALSE(zip.addFile(dir.filePath("gone.png"), "Top/gone.png", true));
    std::vector<double> fractions;
    ASSERT_TRUE(zip.commit([&](double f) { fractions.push_back(f); }));
    EXPECT_FALSE(fractions.empty());
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());

    const QString check = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(z.infolist()[0].filename)
for i in z.infolist()[1:]:
    print(i.filename, i.compress_type, i.file_size, '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time, oct(i.external_attr >> 16 & 0o777))
sys.stdout.flush()
sys.stdout.buffer.write(z.read('Top/Clip.mp4'))
)";
    QByteArray out;
    ASSERT_EQ(run("python3", {"-c", check, dest}, &out), 0);
    const int listed = out.indexOf("Top/notes.txt");
    ASSERT_GE(listed, 0) << out.left(400).constData();
    const int end = out.indexOf('\n', listed) + 1;
    const QStringList lines = QString::fromUtf8(out.left(end)).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, (QStringList{"Top/", QStringLiteral("Top/Clip.mp4 0 %1 2024-02-29 13:45:10 0o644").arg(big.size()),
                                  "Top/notes.txt 8 20000 2024-02-29 13:45:10 0o640"}))
        << lines.join(" | ").toStdString();
    EXPECT_TRUE(out.mid(end) == big);
}

TEST(ZipWriter, FailuresLeaveTheDestinationAsItWas) {
    QTemporaryDir dir;
    const QString dest = dir.filePath("Old.zip");
    writeFile(dest, "an older archive");
    const QString a = dir.filePath("a.png");
    writeFile(a, "bytes");

    // A file gone after it was added: no archive, the old one stays.
    {
        ZipWriter zip(dest);
        ASSERT_TRUE(zip.addFolder("Top"));
        ASSERT_TRUE(zip.addFile(a, "Top/a.png", true));
        ASSERT_TRUE(QFile::remove(a));
        EXPECT_FALSE(zip.commit());
    }
    EXPECT_EQ(readAll(dest), "an older archive");
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());

    // A folder at the destination, or no folder to write in.
    writeFile(a, "bytes");
    QDir().mkpath(dir.filePath("Folder.zip/keep"));
    EXPECT_FALSE(ZipWriter(dir.filePath("Folder.zip")).isOpen());
    EXPECT_TRUE(QFileInfo(dir.filePath("Folder.zip/keep")).isDir());
    ZipWriter nowhere(dir.filePath("missing/x.zip"));
    ASSERT_TRUE(nowhere.addFolder("Top"));
    ASSERT_TRUE(nowhere.addFile(a, "Top/a.png", true));
    EXPECT_FALSE(nowhere.commit());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
}

} // namespace inZipWriterTest
