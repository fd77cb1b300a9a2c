// get_settings and update_settings over the real settings file: the table
// agents see, how values are read and normalised, the prompt, and the keys
// that no agent can ever write.

#include "Agent/AgentFiles.h"
#include "Agent/AgentTools.h"
#include "Agent/MCPSession.h"
#include "Agent/AgentPrompt.h"
#include "Agent/SettingsActions.h"
#include "Hotkeys/Hotkey.h"
#include "Hotkeys/HotkeyManager.h"
#include "Platform/AwaitTask.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "Settings/PresetStore.h"
#include "Base/RawEnum.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace inSettingsToolsTest {

namespace {

using Category = AgentAccess::Category;
using Policy = AgentAccess::Policy;
using Choice = AgentPrompt::Choice;

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SettingsToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        AgentAccess::shared().setPolicy(Policy::allow, Category::manage);
    }
    void TearDown() override { AgentPrompt::setResponder({}); }

    ToolOutput update(Json settings) {
        return awaitTask(SettingsActions::update(ToolArgs(Json{{"settings", std::move(settings)}}), ToolContext{session}));
    }
    QString refusal(Json settings, bool* denied = nullptr) {
        try {
            update(std::move(settings));
        } catch (const ToolError& e) {
            if (denied) *denied = e.denied();
            return e.message();
        }
        return QStringLiteral("(no error)");
    }
    const SettingsActions::Row& row(const char* key) {
        for (const auto& s : SettingsActions::rows())
            if (s.key == QLatin1String(key)) return s;
        throw std::runtime_error(key);
    }

    std::shared_ptr<MCPSession> session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
};

TEST_F(SettingsToolsTest, ListsTheTableWithValuesAndAllowedValues) {
    Defaults::shared().set(QStringLiteral("recFPS"), 24);
    const Json json = SettingsActions::get().json;
    ASSERT_EQ(json["settings"].size(), 44u);
    const Json& s = json["settings"];
    EXPECT_EQ(s["recording_fps"]["allowed"], "integer 1 to 60");
    EXPECT_EQ(s["recording_fps"]["value"], 24);
    EXPECT_EQ(s["jpeg_quality"]["allowed"], "number 0.1 to 1.0");
    EXPECT_EQ(s["save_folder"]["allowed"], "absolute path to an existing folder");
    EXPECT_EQ(s["image_format"]["allowed"], (Json{"png", "jpg", "heic", "webp"}));
    EXPECT_EQ(s["menu_bar_click"]["allowed"], (Json{"menu", "captureArea", "allInOne", "openApp"}));
    Json presets = Json::array();
    for (const auto& p : PresetStore::shared().presets()) presets.push_back(p.name.toStdString());
    EXPECT_EQ(s["active_preset"]["allowed"], presets);
    EXPECT_EQ(s["active_preset"]["value"], PresetStore::shared().active().name.toStdString());
    EXPECT_EQ(json["user_only"].size(), 4u);
    // Nothing in the table names a key only the user may change.
    for (const auto& row : SettingsActions::rows())
        EXPECT_FALSE(row.pref.startsWith(u"agent") || row.pref.startsWith(u"postAction") || row.pref == u"historyLimit")
            << row.pref.toStdString();
}

TEST_F(SettingsToolsTest, ValuesAreReadLenientlyAndNormalised) {
    const QString home = QDir::homePath();
    QDir().mkpath(home + "/Shots");
    QFile(home + "/plain.txt").open(QIODevice::WriteOnly);
    struct Case {
        const char* key;
        Json given;
        Json expected;     // null: an error is expected
        QString message;   // the error
    };
    const std::vector<Case> cases{
        {"recording_fps", "30", 30, {}},
        {"recording_fps", 59.5, 60, {}},
        {"recording_fps", 61, nullptr, "recording_fps takes a whole number 1 to 60."},
        {"recording_fps", 1e300, nullptr, "recording_fps takes a whole number 1 to 60."},
        {"recording_fps", "NaN", nullptr, "`recording_fps` must be a finite number, not \u201CNaN\u201D."},
        {"jpeg_quality", "0.8", 0.8, {}},
        {"jpeg_quality", 0.05, nullptr, "jpeg_quality takes a number 0.1 to 1.0."},
        {"image_format", "JPG", "jpg", {}},
        {"image_format", "gif", nullptr, "image_format takes one of: png, jpg, heic, webp."},
        {"recording_max_resolution", "FULLHD", "fullHD", {}},
        {"capture_sound", "off", false, {}},
        {"capture_sound", "maybe", nullptr, "capture_sound takes true or false."},
        {"save_folder", "~/Shots", (home + "/Shots").toStdString(), {}},
        {"save_folder", "~/plain.txt", nullptr, "\u201C" + home + "/plain.txt\u201D is not an existing folder."},
        {"save_folder", "Shots", nullptr, "`save_folder` must be an absolute path (or start with \"~/\"): \u201CShots\u201D."},
        {"save_folder", "/etc", nullptr,
         "`save_folder` must lie inside your home folder or a drive you mounted (" +
             AgentFiles::WritablePlaces::current().drives.front() + "); /etc does not."},
        {"save_folder", "~/.ssh", nullptr,
         "`save_folder` can't lie in a hidden folder of your home (such as ~/.config or ~/.ssh): " + home + "/.ssh."},
        {"save_folder", Json::array(), nullptr, "save_folder takes a folder path."},
        {"filename_template", "a/b", nullptr, "filename_template takes text without slashes."},
        {"filename_template", "  Shot {counter} ", "Shot {counter}", {}},
        {"active_preset", "", nullptr, "active_preset takes a preset name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.given.dump());
        if (c.expected.is_null()) {
            try {
                SettingsActions::validate(c.given, row(c.key));
                ADD_FAILURE() << "accepted";
            } catch (const ToolError& e) {
                EXPECT_EQ(e.message(), c.message);
            }
        } else {
            EXPECT_EQ(SettingsActions::validate(c.given, row(c.key)), c.expected);
        }
    }
}

TEST_F(SettingsToolsTest, AllowedChangesAreWrittenAndReported) {
    const ToolOutput out = update(Json{{"recording_fps", "30"}, {"capture_sound", true}});
    EXPECT_EQ(out.json, (Json{{"changed", {{"capture_sound", "true"}, {"recording_fps", "30"}}}}));
    EXPECT_EQ(out.summary, "Changed settings: capture_sound \u2192 true, recording_fps \u2192 30");
    EXPECT_EQ(Defaults::shared().integer(QStringLiteral("recFPS")), 30);
    EXPECT_TRUE(Defaults::shared().boolean(QStringLiteral("captureSound")));
    EXPECT_EQ(Defaults::shared().object(QStringLiteral("recFPS")).typeId(), QMetaType::LongLong);

    const auto& presets = PresetStore::shared().presets();
    ASSERT_GE(presets.size(), 2u);
    update(Json{{"active_preset", presets[1].name.toUpper().toStdString()}});
    EXPECT_EQ(PresetStore::shared().activeID(), presets[1].id);
}

TEST_F(SettingsToolsTest, ThePromptNamesTheChangesAndARefusalWritesNothing) {
    AgentAccess::shared().setPolicy(Policy::ask, Category::manage);
    std::vector<QString> asked;
    Choice answer = Choice::deny;
    AgentPrompt::setResponder([&](const AgentPrompt::Request& r) -> QCoro::Task<Choice> {
        asked.push_back(r.title);
        co_return answer;
    });
    Defaults::shared().set(QStringLiteral("recFPS"), 25);
    const QByteArray before = fileBytes(Defaults::shared().filePath());
    bool denied = false;
    refusal(Json{{"recording_fps", 30}, {"capture_sound", false}}, &denied);
    EXPECT_TRUE(denied);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], session->displayName() + " wants to change settings: capture_sound \u2192 false, recording_fps \u2192 30");
    EXPECT_EQ(fileBytes(Defaults::shared().filePath()), before);

    answer = Choice::allowOnce;
    update(Json{{"recording_fps", 30}, {"capture_sound", false}});
    EXPECT_EQ(Defaults::shared().integer(QStringLiteral("recFPS")), 30);
    ASSERT_TRUE(Toast::panel());
}

TEST_F(SettingsToolsTest, APresetRemovedDuringThePromptWritesNothing) {
    AgentAccess::shared().setPolicy(Policy::ask, Category::manage);
    PresetStore& store = PresetStore::shared();
    const std::vector<BeautifyPreset> saved = store.presets();
    store.add(QStringLiteral("Vanishing"), QStringLiteral("none"), 10, 4);
    const QUuid vanishing = store.activeID();
    AgentPrompt::setResponder([&](const AgentPrompt::Request&) -> QCoro::Task<Choice> {
        std::vector<BeautifyPreset> rest;
        for (const auto& p : store.presets())
            if (p.id != vanishing) rest.push_back(p);
        store.setPresets(rest);
        co_return Choice::allowOnce;
    });
    Defaults::shared().set(QStringLiteral("gifFPS"), 10);
    const QString message = refusal(Json{{"active_preset", "Vanishing"}, {"gif_fps", 20}});
    EXPECT_TRUE(message.startsWith(u"No preset \u201CVanishing\u201D.")) << message.toStdString();
    EXPECT_EQ(Defaults::shared().integer(QStringLiteral("gifFPS")), 10) << "entries before the preset stay unwritten";
    store.setPresets(saved);
}

// A change the settings file cannot take (a folder in its place) is an
// error that says why, and nothing changes: neither the values nor the
// preset, in the file or in use. Once it can be stored, the same call is.
TEST_F(SettingsToolsTest, AChangeThatCannotBeStoredIsAnErrorThatSaysWhy) {
    Defaults& d = Defaults::shared();
    PresetStore& presets = PresetStore::shared();
    ASSERT_GE(presets.presets().size(), 2u);
    const BeautifyPreset first = presets.presets()[0], second = presets.presets()[1];
    presets.setActiveID(first.id);
    d.set(QStringLiteral("recCountdown"), 3);
    const QString file = d.filePath();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));

    const QString message = "Could not save settings: Is a directory. Nothing was changed.";
    EXPECT_EQ(refusal(Json{{"recording_countdown", 5}}), message);
    EXPECT_EQ(refusal(Json{{"active_preset", second.name.toStdString()}, {"recording_countdown", 5}}), message);
    EXPECT_EQ(d.integer(QStringLiteral("recCountdown")), 3);
    EXPECT_EQ(presets.activeID(), first.id);
    EXPECT_EQ(SettingsActions::get().json["settings"]["recording_countdown"]["value"], 3);
    EXPECT_TRUE(QFileInfo(file).isDir());

    ASSERT_TRUE(QDir(file).removeRecursively());
    EXPECT_EQ(update(Json{{"recording_countdown", 5}}).json, (Json{{"changed", {{"recording_countdown", "5"}}}}));
    EXPECT_EQ(d.integer(QStringLiteral("recCountdown")), 5);
    EXPECT_TRUE(fileBytes(file).contains("\"recCountdown\": 5"));
}

// Every registered setting outside the table, every shortcut and every
// agent, login and update key: refused with the same message, and the
// settings file is not touched, also when a valid entry comes along.
TEST_F(SettingsToolsTest, KeysOutsideTheTableAreNeverWritable) {
    Defaults::shared().set(QStringLiteral("recFPS"), 12);
    QSet<QString> tablePrefs;
    QStringList changeable;
    for (const auto& s : SettingsActions::rows()) {
        tablePrefs.insert(s.pref);
        changeable << s.key;
    }
    QStringList keys;
    for (const QString& key : Prefs::defaultsTable().keys())
        if (!tablePrefs.contains(key)) keys << key;
    for (HotkeyAction action : allCases<HotkeyAction>()) keys << HotkeyManager::storageKey(action);
    keys << "agentEnabled" << "agentPolicies" << "agentRedact" << "agentApprovedClients" << "agentImageSharing"
         << "agentAnnounce" << "updaterAutomaticChecks" << "updaterAutomaticDownloads" << "launchAtLogin"
         << "history_limit" << "post_action" << "agent_access" << "shortcut_capture_area";
    ASSERT_GT(keys.size(), 30);
    const QByteArray before = fileBytes(Defaults::shared().filePath());
    ASSERT_FALSE(before.isEmpty());
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        for (const Json& value : {Json(true), Json(0), Json("none")}) {
            EXPECT_EQ(refusal(Json{{key.toStdString(), value}, {"recording_fps", 30}}),
                      "\u201C" + key + "\u201D can't be changed by agents. Changeable: " + changeable.join(", ") + ".");
        }
    }
    EXPECT_EQ(fileBytes(Defaults::shared().filePath()), before);
    EXPECT_EQ(refusal(Json::object()), "Pass `settings`, e.g. {\"image_format\": \"jpg\"}.");
}

TEST_F(SettingsToolsTest, RegisteredInTheSettingsGroupLast) {
    const auto& all = AgentTools::all();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].name, "get_settings");
    EXPECT_EQ(all.back().name, "update_settings");
}

} // namespace

} // namespace inSettingsToolsTest
