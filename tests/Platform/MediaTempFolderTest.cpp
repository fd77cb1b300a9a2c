// The folder of big temporary media: private, inside the data folder beside
// History (not the RAM runtime folder), emptied at launch without following
// links, and never a folder that someone planted in its place.

#include "Platform/Paths.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace inMediaTempFolderTest {

namespace {
struct stat statOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}
bool write(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}
} // namespace

TEST(MediaTempFolder, PrivateBesideHistoryAndEmptiedAtLaunch) {
    const QString folder = Paths::mediaTempFolder();
    EXPECT_TRUE(folder.startsWith(Paths::dataFolder() + "/")) << folder.toStdString();
    EXPECT_FALSE(folder.startsWith(Paths::privateTempFolder()));
    const struct stat st = statOf(folder);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_dev, statOf(Paths::historyFolder()).st_dev);

    // What an earlier run left: files, a folder of GIF frames, and a link to
    // a folder elsewhere whose contents must survive.
    const QString elsewhere = TestSupport::home() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere) && write(elsewhere + "/keep.txt"));
    ASSERT_TRUE(write(folder + "/framelux-edit-1.mp4") && write(folder + "/.hidden"));
    ASSERT_TRUE(QDir().mkpath(folder + "/framelux-vgif-1") && write(folder + "/framelux-vgif-1/frame_000000.jpg"));
    ASSERT_TRUE(QFile::link(elsewhere, folder + "/link"));
    Paths::clearMediaTempFolder();
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_TRUE(QFile::exists(elsewhere + "/keep.txt"));

    // A link put in the folder's place is neither used nor emptied.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    EXPECT_NE(Paths::mediaTempFolder(), folder);
    Paths::clearMediaTempFolder();
    EXPECT_TRUE(QFile::exists(elsewhere + "/keep.txt"));
    QFile::remove(folder);
}

} // namespace inMediaTempFolderTest
