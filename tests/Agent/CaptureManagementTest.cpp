// manage_capture over a real History, Projects and Timelines folder and the
// freedesktop Trash of the test's home: keep flags, renames that carry
// everything keyed by the name along, deletes, refusals and bad input.

#include "Agent/LibraryActions.h"
#include "Agent/MCPSession.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryEvents.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "History/KeptNames.h"
#include "Platform/AwaitTask.h"
#include "Platform/Paths.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace inCaptureManagementTest {

namespace {

using Policy = AgentAccess::Policy;
using Category = AgentAccess::Category;

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CaptureManagementTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        AgentAccess& access = AgentAccess::shared();
        access.setPolicy(Policy::allow, Category::history);
        access.setPolicy(Policy::allow, Category::manage);
        history = HistoryManager::shared().directory();
        QDir().mkpath(history);
        prefix = QStringLiteral("m%1 ").arg(++counter);
    }

    // A capture with a record (app and window), optionally a project, a
    // sidecar and both companions.
    QString capture(const QString& stem, bool extras) {
        const QString name = prefix + stem + ".mov";
        const QString path = history + "/" + name;
        write(path, "movie bytes");
        HistoryIndex::shared().index(path, CaptureContext{QStringLiteral("Editor"), QStringLiteral("Draft"), {}, {}});
        if (extras) {
            write(ProjectStore::projectPath(name), "project");
            write(TimelineStore::sidecarPath(name), R"({"version":2,"clicks":[]})");
            for (const QString& companion : TimelineStore::companionPaths(name)) write(companion, companion.toUtf8());
        }
        return path;
    }

    ToolOutput manage(Json args) {
        return awaitTask(LibraryActions::manage(ToolArgs(std::move(args)), ToolContext{session}));
    }
    QString errorOf(Json args, bool* denied = nullptr) {
        try {
            manage(std::move(args));
        } catch (const ToolError& e) {
            if (denied) *denied = e.denied();
            return e.message();
        }
        return QString();
    }

    std::shared_ptr<MCPSession> session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    QString history, prefix;
    static inline int counter = 0;
};

TEST_F(CaptureManagementTest, KeepAndUnkeepNeverAskForManage) {
    const QString name = prefix + "loose.png";
    write(history + "/" + name, "x"); // no record yet
    AgentAccess::shared().setPolicy(Policy::off, Category::manage);
    QSignalSpy changed(&HistoryEvents::shared(), &HistoryEvents::historyChanged);

    const ToolOutput kept = manage({{"capture_id", name.toStdString()}, {"action", "keep"}});
    EXPECT_EQ(kept.json, (Json{{"capture_id", name.toStdString()}, {"keep", true}}));
    EXPECT_EQ(kept.summary, "Kept " + name);
    EXPECT_TRUE(HistoryIndex::shared().isKept(name));
    EXPECT_TRUE(KeptNames::snapshot().contains(name));
    EXPECT_EQ(changed.count(), 1);

    const ToolOutput unkept = manage({{"path", (history + "/" + name).toStdString()}, {"action", "unkeep"}});
    EXPECT_EQ(unkept.json["keep"], false);
    EXPECT_EQ(unkept.summary, "Unkept " + name);
    EXPECT_FALSE(HistoryIndex::shared().isKept(name));
    EXPECT_FALSE(KeptNames::snapshot().contains(name));
    ASSERT_TRUE(HistoryIndex::shared().record(name)) << "unkeep also creates the record";
}

TEST_F(CaptureManagementTest, BadInput) {
    const QString path = capture("bad", false);
    const std::string id = QFileInfo(path).fileName().toStdString();
    const QString outside = TestSupport::home() + "/outside.png";
    write(outside, "x");
    const QString onlyHistory = "Only captures in Framelux's history can be managed.";
    const QString badAction = "`action` must be keep, unkeep, rename or delete.";
    struct Case {
        Json args;
        QString error;
    };
    const std::vector<Case> cases{
        {{{"path", outside.toStdString()}, {"action", "keep"}}, onlyHistory},
        {{{"path", outside.toStdString()}, {"action", "nonsense"}}, onlyHistory},
        {{{"capture_id", id}, {"action", "Keep"}}, badAction},
        {{{"capture_id", id}}, badAction},
        {{{"capture_id", id}, {"action", "rename"}, {"new_name", "   "}}, "Pass `new_name`."},
        {{{"capture_id", id}, {"action", "rename"}, {"new_name", ".hidden"}}, "That name can't be used."},
        {{{"capture_id", id}, {"action", "rename"}, {"new_name", "\x01\x7f"}}, "That name can't be used."},
        {{{"capture_id", id}, {"action", "rename"}, {"new_name", std::string(252, 'n')}}, "That name can't be used."},
        {{{"capture_id", "../" + id}, {"action", "keep"}}, "Invalid capture id \u201C../" + QString::fromStdString(id) + "\u201D."},
        {{{"action", "keep"}}, "Pass `capture_id` (from Framelux's history) or `path` (an absolute file path)."},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.args), c.error) << c.args.dump();
    EXPECT_TRUE(QFile::exists(path));

    // Name cleaning.
    const std::vector<std::pair<QString, QString>> names{
        {"a/b:c", "a-b-c"},          {"x\ty", "x-y"},     {"  spaced  ", "spaced"},
        {"line\r\nbreak", "line-break"}, {QString("nul") + QChar(0) + "ed", "nuled"},
        {"para\u2029graph", "paragraph"}, {"q?*|\"<>%", "q-------"}, {"shot.png", "shot.png"},
    };
    for (const auto& [given, cleaned] : names) EXPECT_EQ(LibraryActions::cleanName(given), cleaned) << given.toStdString();
}

TEST_F(CaptureManagementTest, RenameCarriesEverythingAlong) {
    const QString path = capture("talk", true);
    const QString oldName = QFileInfo(path).fileName();
    HistoryIndex::shared().setKeep(true, path);
    session->ownedCaptures.insert(oldName);
    const QByteArray sidecar = read(TimelineStore::sidecarPath(oldName));

    const ToolOutput out = manage({{"capture_id", oldName.toStdString()}, {"action", "rename"},
                                   {"new_name", (prefix + "demo: final").toStdString()}});
    const QString newName = prefix + "demo- final.mov";
    const QString target = history + "/" + newName;
    EXPECT_EQ(out.json, (Json{{"renamed_from", oldName.toStdString()},
                              {"capture_id", newName.toStdString()},
                              {"path", target.toStdString()}}));
    EXPECT_EQ(out.summary, "Renamed " + oldName + " \u2192 " + newName);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(read(target), "movie bytes");
    EXPECT_FALSE(QFile::exists(ProjectStore::projectPath(oldName)));
    EXPECT_EQ(read(ProjectStore::projectPath(newName)), "project");
    EXPECT_FALSE(QFile::exists(TimelineStore::sidecarPath(oldName)));
    EXPECT_EQ(read(TimelineStore::sidecarPath(newName)), sidecar);
    const QStringList oldCompanions = TimelineStore::companionPaths(oldName);
    const QStringList newCompanions = TimelineStore::companionPaths(newName);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(QFile::exists(oldCompanions[i]));
        EXPECT_EQ(read(newCompanions[i]), oldCompanions[i].toUtf8());
    }
    HistoryIndex& index = HistoryIndex::shared();
    EXPECT_FALSE(index.record(oldName));
    ASSERT_TRUE(index.record(newName));
    EXPECT_EQ(index.record(newName)->app, "Editor");
    EXPECT_EQ(index.record(newName)->window, "Draft");
    EXPECT_TRUE(index.isKept(newName));
    EXPECT_TRUE(KeptNames::snapshot().contains(newName));
    EXPECT_FALSE(KeptNames::snapshot().contains(oldName));
    EXPECT_TRUE(index.matches(target, "demo final"));
    EXPECT_FALSE(session->ownedCaptures.contains(oldName));
    EXPECT_TRUE(session->ownedCaptures.contains(newName));

    // Its own name again: the next free one; the extension never comes from the new name.
    const std::string stem = (prefix + "demo- final").toStdString();
    EXPECT_EQ(manage({{"capture_id", newName.toStdString()}, {"action", "rename"}, {"new_name", stem}}).json["capture_id"],
              stem + " (2).mov");
    EXPECT_EQ(manage({{"capture_id", stem + " (2).mov"}, {"action", "rename"}, {"new_name", stem + ".mov"}}).json["capture_id"],
              stem + ".mov.mov");
    EXPECT_FALSE(index.record(QString::fromStdString(stem + " (2).mov")));
    EXPECT_TRUE(index.isKept(QString::fromStdString(stem + ".mov.mov")));
}

TEST_F(CaptureManagementTest, RenameWithoutSidecarOrWithADamagedOne) {
    // What a deleted capture of the new name left behind does not attach
    // to the renamed one.
    const QString plain = capture("plain", false);
    write(TimelineStore::sidecarPath(prefix + "plain2.mov"), R"({"version":2,"clicks":[{"time":1,"x":0,"y":0}]})");
    for (const QString& companion : TimelineStore::companionPaths(prefix + "plain2.mov")) write(companion, "stale");
    manage({{"path", plain.toStdString()}, {"action", "rename"}, {"new_name", (prefix + "plain2").toStdString()}});
    EXPECT_FALSE(HistoryIndex::shared().isKept(prefix + "plain2.mov"));
    EXPECT_FALSE(QFile::exists(TimelineStore::sidecarPath(prefix + "plain2.mov")));
    EXPECT_FALSE(TimelineStore::load(history + "/" + prefix + "plain2.mov"));
    for (const QString& companion : TimelineStore::companionPaths(prefix + "plain2.mov"))
        EXPECT_FALSE(QFile::exists(companion));

    // A sidecar that is not JSON stays where it is, and so do its companions.
    const QString damaged = capture("damaged", true);
    const QString oldName = QFileInfo(damaged).fileName();
    write(TimelineStore::sidecarPath(oldName), "{not json");
    manage({{"path", damaged.toStdString()}, {"action", "rename"}, {"new_name", (prefix + "damaged2").toStdString()}});
    EXPECT_EQ(read(TimelineStore::sidecarPath(oldName)), "{not json");
    EXPECT_TRUE(QFile::exists(TimelineStore::companionPaths(oldName)[1]));
    EXPECT_FALSE(QFile::exists(TimelineStore::sidecarPath(prefix + "damaged2.mov")));
    EXPECT_TRUE(QFile::exists(history + "/" + prefix + "damaged2.mov"));
}

TEST_F(CaptureManagementTest, DeleteGoesToTheTrashWithEverythingElse) {
    const QString path = capture("gone", true);
    const QString name = QFileInfo(path).fileName();
    session->ownedCaptures.insert(name);
    const ToolOutput out = manage({{"capture_id", name.toStdString()}, {"action", "delete"}});
    EXPECT_EQ(out.json, (Json{{"deleted", name.toStdString()}}));
    EXPECT_EQ(out.summary, "Deleted " + name);
    EXPECT_FALSE(QFile::exists(path));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    EXPECT_EQ(read(trash + "/files/" + name), "movie bytes");
    EXPECT_TRUE(QFile::exists(trash + "/info/" + name + ".trashinfo"));
    EXPECT_FALSE(QFile::exists(ProjectStore::projectPath(name)));
    EXPECT_FALSE(QFile::exists(TimelineStore::sidecarPath(name)));
    for (const QString& companion : TimelineStore::companionPaths(name)) EXPECT_FALSE(QFile::exists(companion));
    EXPECT_FALSE(session->ownedCaptures.contains(name));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !HistoryIndex::shared().record(name); }));
}

TEST_F(CaptureManagementTest, RefusalsLeaveEverythingUntouched) {
    const QString path = capture("stays", true);
    const QString name = QFileInfo(path).fileName();
    session->ownedCaptures.insert(name);
    AgentAccess::shared().setPolicy(Policy::off, Category::manage);
    for (const Json& args : {Json{{"capture_id", name.toStdString()}, {"action", "delete"}},
                             Json{{"capture_id", name.toStdString()}, {"action", "rename"}, {"new_name", "other"}}}) {
        bool denied = false;
        EXPECT_FALSE(errorOf(args, &denied).isEmpty());
        EXPECT_TRUE(denied) << args.dump();
    }
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(ProjectStore::projectPath(name)));
    EXPECT_TRUE(QFile::exists(TimelineStore::sidecarPath(name)));
    for (const QString& companion : TimelineStore::companionPaths(name)) EXPECT_TRUE(QFile::exists(companion));
    EXPECT_FALSE(QFile::exists(history + "/other.mov"));
    TestSupport::spin(50);
    EXPECT_TRUE(HistoryIndex::shared().record(name));
    EXPECT_TRUE(session->ownedCaptures.contains(name));

    // Someone else's capture: the history permission comes first.
    AgentAccess::shared().setPolicy(Policy::off, Category::history);
    session->ownedCaptures.remove(name);
    bool denied = false;
    errorOf({{"capture_id", name.toStdString()}, {"action", "keep"}}, &denied);
    EXPECT_TRUE(denied);
    EXPECT_FALSE(HistoryIndex::shared().isKept(name));
}

} // namespace

} // namespace inCaptureManagementTest
