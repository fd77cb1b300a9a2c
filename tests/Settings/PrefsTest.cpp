#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace inPrefsTest {

TEST(Prefs, FreshProfileReadsEveryDefault) {
    Prefs::registerDefaults();
    const QVariantMap table = Prefs::defaultsTable();
    EXPECT_EQ(table.size(), 62);
    EXPECT_EQ(Prefs::defaultsKeyOrder().size(), 62);
    for (auto it = table.begin(); it != table.end(); ++it)
        EXPECT_EQ(Defaults::shared().object(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(Defaults::shared().integer("historyLimit"), 100);
    EXPECT_DOUBLE_EQ(Defaults::shared().real("jpegQuality"), 0.9);
    EXPECT_TRUE(Defaults::shared().boolean("menuBar.show.agents"));
    EXPECT_EQ(Prefs::saveDirectory(), TestSupport::home() + "/Desktop");
    EXPECT_EQ(Prefs::filenameTemplate(), "Framelux {date} at {time}");
    EXPECT_EQ(Prefs::qaoSize(), QAOSize::medium);
    EXPECT_EQ(Prefs::scrollAxis(), ScrollAxis::automatic);
    EXPECT_EQ(Prefs::dockIcon(), DockIconMode::whileOpen);
    for (const char* g : {"recording", "tools", "desktop", "files", "agents"})
        EXPECT_TRUE(Defaults::shared().boolean(QStringLiteral("menuBar.show.") + g));
}

TEST(Prefs, UserValueSurvivesRegistrationAndNextLaunch) {
    Defaults::shared().set("historyLimit", 7);
    Prefs::registerDefaults();
    EXPECT_EQ(Defaults::shared().integer("historyLimit"), 7);
    // A second store on the same file is the next launch.
    Defaults next(Paths::defaultsFile());
    next.registerDefaults(Prefs::defaultsTable());
    EXPECT_EQ(next.integer("historyLimit"), 7);
    EXPECT_EQ(next.integer("recFPS"), 30);
}

TEST(Prefs, EnumAccessorsFallBackOnAnythingElse) {
    Prefs::registerDefaults();
    auto& d = Defaults::shared();
    struct Case { const char* key; QVariant stored; std::function<bool()> check; };
    const std::vector<Case> cases = {
        {"qaoSize", "Large", [] { return Prefs::qaoSize() == QAOSize::medium; }},
        {"qaoSize", "large", [] { return Prefs::qaoSize() == QAOSize::large; }},
        {"recCodec", "HEVC", [] { return Prefs::recCodec() == RecordingCodec::h264; }},
        {"recCodec", "hevc", [] { return Prefs::recCodec() == RecordingCodec::hevc; }},
        {"recMaxResolution", "fourK", [] { return Prefs::recMaxResolution() == RecordingResolution::uhd; }},
        {"recMaxResolution", "fullHD", [] { return Prefs::recMaxResolution() == RecordingResolution::fullHD; }},
        {"gifQuality", 5, [] { return Prefs::gifQuality() == GIFQuality::balanced; }},
        {"scrollAxis", "horizontal", [] { return Prefs::scrollAxis() == ScrollAxis::horizontal; }},
        {"postAction", "Script", [] { return Prefs::postAction() == PostCaptureAction::Kind::none; }},
        {"postActionScope", "images", [] { return Prefs::postActionScope() == PostCaptureAction::Scope::images; }},
        {"menuBarIcon", "Crop", [] { return Prefs::menuBarIcon() == MenuBarIcon::mark; }},
        {"menuBarIcon", "crop", [] { return Prefs::menuBarIcon() == MenuBarIcon::crop; }},
        {"menuBarClick", true, [] { return Prefs::menuBarClick() == MenuBarClick::menu; }},
        {"dockIcon", "Always", [] { return Prefs::dockIcon() == DockIconMode::whileOpen; }},
        {"dockIcon", "always", [] { return Prefs::dockIcon() == DockIconMode::always; }},
    };
    for (const auto& c : cases) {
        d.set(c.key, c.stored);
        EXPECT_TRUE(c.check()) << c.key << " = " << c.stored.toString().toStdString();
    }
}

TEST(Prefs, SaveDirectoryExpandsTildeAndKeepsMissingFolders) {
    auto& d = Defaults::shared();
    d.set("saveDirectory", "~/Shots/not-there");
    EXPECT_EQ(Prefs::saveDirectory(), TestSupport::home() + "/Shots/not-there");
    d.set("saveDirectory", 42);
    EXPECT_EQ(Prefs::saveDirectory(), TestSupport::home() + "/Desktop");
    d.set("filenameTemplate", "");
    EXPECT_EQ(Prefs::filenameTemplate(), "");
}

TEST(Prefs, RememberedAreaReading) {
    auto& d = Defaults::shared();
    struct Case { QString text; QVariant display; std::optional<RememberedArea> expected; };
    const std::vector<Case> cases = {
        {"10,20,300,200", QVariant(), RememberedArea{QRectF(10, 20, 300, 200), 0}},
        {"10,,20,300,200", 3, RememberedArea{QRectF(10, 20, 300, 200), 3}},
        {"10,20,300", 1, std::nullopt},
        {"10,20,abc,300,200", 1, RememberedArea{QRectF(10, 20, 300, 200), 1}},
        {"10, 20,300,200", 1, std::nullopt},
        {"10,20,300,200", -1, std::nullopt},
        {"10,20,300,200", qint64(4294967296LL), std::nullopt},
        {"10,20,300,200", qint64(4294967295LL), RememberedArea{QRectF(10, 20, 300, 200), 4294967295u}},
    };
    for (const auto& c : cases) {
        d.set("lastAreaRect", c.text);
        if (c.display.isValid()) d.set("lastAreaDisplay", c.display);
        else d.remove("lastAreaDisplay");
        EXPECT_EQ(Prefs::lastArea(), c.expected) << c.text.toStdString();
    }
    d.set("lastAreaRect", 5);
    EXPECT_EQ(Prefs::lastArea(), std::nullopt);
}

TEST(Prefs, RememberedAreaWriting) {
    auto& d = Defaults::shared();
    Prefs::setLastArea(RememberedArea{QRectF(0.5, 12, 640, 480), 77});
    EXPECT_EQ(d.string("lastAreaRect"), QString("0.5,12.0,640.0,480.0"));
    EXPECT_EQ(d.integer("lastAreaDisplay"), 77);
    EXPECT_EQ(Prefs::lastArea(), (RememberedArea{QRectF(0.5, 12, 640, 480), 77}));
    Prefs::setLastArea(std::nullopt);
    EXPECT_EQ(Prefs::lastArea(), (RememberedArea{QRectF(0.5, 12, 640, 480), 77}));
    // Negative sizes are written as magnitudes; awkward doubles round-trip.
    Prefs::setLastRecordingArea(RememberedArea{QRectF(-3, 0.1, -20, 1e16), 1});
    EXPECT_EQ(d.string("lastRecAreaRect"), QString("-3.0,0.1,20.0,1e+16"));
    EXPECT_EQ(Prefs::lastRecordingArea()->rect, QRectF(-3, 0.1, 20, 1e16));
}

TEST(Defaults, GarbageSettingsFileNeverCrashes) {
    const QString path = TestSupport::home() + "/garbage.json";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ this is not json \x01\x02");
    }
    Defaults d(path);
    d.registerDefaults(Prefs::defaultsTable());
    EXPECT_EQ(d.integer("historyLimit"), 100);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(R"({"historyLimit": "lots", "recFPS": "24", "copyToClipboard": "YES", "jpegQuality": [1],
                   "captureSound": {"a": 1}, "gifFPS": 1e300})");
    }
    EXPECT_EQ(d.integer("historyLimit"), 0);
    EXPECT_EQ(d.integer("recFPS"), 24);
    EXPECT_TRUE(d.boolean("copyToClipboard"));
    EXPECT_DOUBLE_EQ(d.real("jpegQuality"), 0.0);
    EXPECT_FALSE(d.boolean("captureSound"));
    EXPECT_EQ(d.integer("gifFPS"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(d.string("historyLimit"), QString("lots"));
}

TEST(Defaults, OutsideEditsTakeEffectAtNextRead) {
    const QString path = TestSupport::home() + "/outside.json";
    Defaults d(path);
    d.set("recFPS", 60);
    Defaults other(path);
    other.set("recFPS", 24);
    EXPECT_EQ(d.integer("recFPS"), 24);
    QSignalSpy spy(&d, &Defaults::changed);
    other.set("gifFPS", 5);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return spy.count() > 0; }, 3000));
}

TEST(Defaults, UnreadableSettingsAreKeptAsideBeforeAnyWrite) {
    const QString dir = TestSupport::home() + "/damaged";
    QDir().mkpath(dir);
    const QString path = dir + "/Framelux.json";
    const QByteArray damaged = R"({"historyLimit":500,"filenameTemplate":"Shot {counter}",})";
    const auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const auto copies = [&] { return QDir(dir).entryList({"Framelux.damaged-*.json"}, QDir::Files, QDir::Name); };
    const auto read = [](const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    write(damaged);
    ::chmod(QFile::encodeName(path).constData(), 0644);

    Defaults d(path);
    QSignalSpy reset(&d, &Defaults::settingsReset);
    d.registerDefaults(Prefs::defaultsTable());
    EXPECT_EQ(d.integer("historyLimit"), 100);
    d.set("communityInstallID", "abc"); // what a launch writes first
    ASSERT_EQ(copies().size(), 1);
    EXPECT_EQ(read(dir + "/" + copies().first()), damaged);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir + "/" + copies().first()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Told once, with the copy's path.
    const QString copy = d.takeDamagedCopy();
    EXPECT_EQ(copy, dir + "/" + copies().first());
    EXPECT_EQ(d.takeDamagedCopy(), QString());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reset.count() == 1; }, 2000));
    EXPECT_EQ(reset.first().first().toString(), copy);

    // Written atomically and private to the user.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(read(path).contains("communityInstallID"));

    // A second damage (in the same second) never replaces the first copy.
    write("{\"historyLimit\":");
    EXPECT_EQ(d.integer("historyLimit"), 100);
    ASSERT_EQ(copies().size(), 2);
    EXPECT_EQ(read(copy), damaged);

    // An empty file loses nothing: no copy, no notice.
    write("");
    EXPECT_EQ(d.integer("historyLimit"), 100);
    EXPECT_EQ(copies().size(), 2);
}

// The settings file replaced by a folder while in use: the values held
// stay and nothing is set aside; a change holds for this run and says why
// it was not stored (also to whoever shows it), and several changes at
// once are stored together or not at all.
TEST(Defaults, AChangeThatCannotBeStoredSaysWhy) {
    const QString dir = TestSupport::home() + "/folder-in-place";
    QDir().mkpath(dir);
    const QString path = dir + "/Framelux.json";
    Defaults d(path);
    ASSERT_FALSE(d.set("recFPS", 24));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    QSignalSpy notStored(&d, &Defaults::notStored);
    EXPECT_EQ(d.integer("recFPS"), 24);
    EXPECT_EQ(d.set("gifFPS", 5), std::optional<QString>("Is a directory"));
    EXPECT_EQ(d.integer("gifFPS"), 5);
    ASSERT_EQ(notStored.count(), 1);
    EXPECT_EQ(notStored.first().first().toString(), "Is a directory");
    EXPECT_EQ(d.setAll({{"recFPS", 30}, {"gifFPS", 10}}), std::optional<QString>("Is a directory"));
    EXPECT_EQ(d.integer("recFPS"), 24);
    EXPECT_EQ(d.integer("gifFPS"), 5);
    EXPECT_EQ(notStored.count(), 1);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(QDir(dir).entryList({"*.damaged-*"}, QDir::AllEntries | QDir::System), QStringList());

    // The folder gone, the next change is stored.
    ASSERT_TRUE(QDir(path).removeRecursively());
    EXPECT_EQ(d.setAll({{"recFPS", 30}}), std::nullopt);
    EXPECT_EQ(Defaults(path).integer("recFPS"), 30);
}

} // namespace inPrefsTest
