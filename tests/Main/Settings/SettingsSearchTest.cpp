// The setting index and the settings search: the table's shape, the shared
// records, the ranking of typed queries, and queries no one should type.

#include "Main/Settings/SettingInfo.h"
#include "Main/Settings/SettingsSearch.h"
#include "Main/Settings/SettingsSearchViews.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QSet>
#include <gtest/gtest.h>
#include <map>

namespace inSettingsSearchTest {

namespace {

QStringList ids(const std::vector<SettingInfo>& records) {
    QStringList out;
    for (const SettingInfo& r : records) out << r.id;
    return out;
}

} // namespace

TEST(SettingInfo, IndexHoldsEveryOfferedRowOnceGroupedByTab) {
    const auto& index = SettingInfo::index();
    QSet<QString> distinct;
    std::map<SettingsTab, int> perTab;
    std::vector<SettingsTab> order;
    for (const SettingInfo& r : index) {
        distinct.insert(r.id);
        ++perTab[r.tab];
        if (order.empty() || order.back() != r.tab) order.push_back(r.tab);
        EXPECT_TRUE(SettingInfo::offeredHere(r.id)) << r.id.toStdString();
        EXPECT_EQ(SettingInfo::find(r.id), r) << "one table: " << r.id.toStdString();
    }
    EXPECT_EQ(distinct.size(), qsizetype(index.size()));
    // 18/11/10/18/21/8/6 less the taskbar, notch, presenter-overlay,
    // automatic-update rows and the after-capture shortcut row.
    const std::map<SettingsTab, int> expected{{SettingsTab::general, 18},   {SettingsTab::menuBar, 10},
                                              {SettingsTab::shortcuts, 10}, {SettingsTab::capture, 17},
                                              {SettingsTab::recording, 20}, {SettingsTab::automation, 7},
                                              {SettingsTab::about, 4}};
    EXPECT_EQ(perTab, expected);
    EXPECT_EQ(order, allCases<SettingsTab>()) << "grouped in the tab bar's order";
    for (const char* gone : {"dockIcon", "cropNotch", "presenterOverlay", "autoUpdates", "autoInstall", "postShortcut"}) {
        EXPECT_FALSE(SettingInfo::offeredHere(gone)) << gone;
        EXPECT_TRUE(SettingInfo::find(gone)) << "still in the table: " << gone;
    }
    EXPECT_FALSE(SettingInfo::find("Magnifier")) << "ids are exact";
    EXPECT_TRUE(SettingInfo::offeredHere("imageQuality")) << "conditional rows stay";
}

TEST(SettingInfo, SharedRecordsAndShownTexts) {
    struct Case { SettingInfo actual; SettingInfo expected; };
    const Case cases[] = {
        {settingInfo(HotkeyAction::captureArea),
         {"hotkey.captureArea", "Capture Area", "Drag over any part of the screen", SettingsTab::shortcuts,
          "shortcut hotkey keyboard keys"}},
        {settingInfo(MenuBarGroup::tools),
         {"menuGroup.tools", "Text, scrolling & timer", "Capture Text, Scrolling Capture and Timed Capture",
          SettingsTab::menuBar, "menu items show hide"}},
        {*SettingInfo::find("urlCommands"),
         {"urlCommands", "framelux:// links", "Launchers, desktop shortcuts and scripts can drive Framelux with these.",
          SettingsTab::automation, "url scheme raycast alfred automation"}},
        // Shown texts go through the platform words.
        {*SettingInfo::find("showIcon"), {"showIcon", "Show icon in the tray", "", SettingsTab::menuBar, "hide status item tray"}},
        {*SettingInfo::find("clickAction"),
         {"clickAction", "When you click the icon", "Right click always opens the menu.",
          SettingsTab::menuBar, "left click behaviour action"}},
        {*SettingInfo::find("systemAudio"), {"systemAudio", "Record the computer's sound", "", SettingsTab::recording, "system audio sound"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.expected.id.toStdString() << ": " << c.actual.title.toStdString() << " / "
                                        << c.actual.detail.toStdString();
        EXPECT_EQ(qHash(c.actual), qHash(c.expected));
    }
    EXPECT_EQ(*SettingInfo::find("urlCommands"), SettingInfo::urlCommands());
    SettingInfo other = SettingInfo::urlCommands();
    other.keywords += " x";
    EXPECT_NE(other, SettingInfo::urlCommands());
    EXPECT_NE(qHash(other), qHash(SettingInfo::urlCommands()));
}

TEST(SettingsSearch, RanksByScoreThenIndexOrder) {
    struct Case { const char* query; QStringList expected; };
    const Case cases[] = {
        {"gif", {"gifFPS", "gifQuality", "hotkey.recordGIF", "gifWidth", "menuGroup.recording"}},
        {"GIF", {"gifFPS", "gifQuality", "hotkey.recordGIF", "gifWidth", "menuGroup.recording"}},
        {"  gif  ", {"gifFPS", "gifQuality", "hotkey.recordGIF", "gifWidth", "menuGroup.recording"}},
        {"loupe", {"magnifier"}},
        {"about", {"checkUpdates", "releaseNotes", "crashReports", "quitApp"}},
        {"zzz", {}},
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(SettingsSearch::results(c.query)), c.expected) << c.query;

    // The first term decides the prefix bonus.
    EXPECT_EQ(ids(SettingsSearch::results("rec screen")),
              (QStringList{"hotkey.recordScreen", "menuGroup.recording", "resolution", "permScreen", "hotkey.allInOne",
                           "showKeystrokes", "postScope", "aiAgents"}));
    const QStringList screenRec = ids(SettingsSearch::results("screen rec"));
    ASSERT_GE(screenRec.size(), 2);
    EXPECT_EQ(screenRec.mid(0, 2), (QStringList{"permScreen", "hotkey.recordScreen"}));
    // The tray tab's words are the shown ones.
    const QStringList tray = ids(SettingsSearch::results("tray"));
    EXPECT_EQ(tray.size(), 13);
    EXPECT_EQ(tray.value(0), "showIcon");
    EXPECT_TRUE(SettingsSearch::results("menu bar").empty());

    // Scores as the ranking reads them.
    const QStringList terms = SettingsSearch::terms("rec screen");
    EXPECT_EQ(SettingsSearch::score(*SettingInfo::find("hotkey.recordScreen"), terms), 6);
    EXPECT_EQ(SettingsSearch::score(*SettingInfo::find("resolution"), terms), 4);
    EXPECT_EQ(SettingsSearch::score(*SettingInfo::find("permScreen"), terms), 2);
    EXPECT_EQ(SettingsSearch::score(*SettingInfo::find("magnifier"), terms), std::nullopt);

    EXPECT_EQ(SettingsSearch::countLine(5), "5 results. Press Enter to open the first");
    EXPECT_EQ(SettingsSearch::countLine(1), "1 result. Press Enter to open the first");
    EXPECT_EQ(SettingsSearch::results("e").size(), SettingInfo::index().size()) << "no limit";
}

TEST(SettingsSearch, OnlyTheSpaceSeparatesAndCanonicalFormsMatch) {
    EXPECT_EQ(SettingsSearch::terms("gif\tfps"), QStringList{"gif\tfps"});
    EXPECT_TRUE(SettingsSearch::results("gif\tfps").empty()) << "a tab stays inside its term";
    EXPECT_EQ(SettingsSearch::terms("A  b "), (QStringList{"a", "b"}));
    // "Behaviour" written with a decomposed e-acute still finds nothing odd,
    // and a decomposed query matches precomposed text the same way.
    EXPECT_EQ(SettingsSearch::terms(QString::fromUtf8("cafe\u0301")), QStringList{QString::fromUtf8("caf\u00E9")});
}

TEST(SettingsSearch, HostileQueriesEndQuickly) {
    const QString longQuery(10000, QChar(u'a'));
    QString controls;
    for (char16_t c = 1; c < 32; ++c) controls += QChar(c);
    const QString rtl = QString::fromUtf8("\u05D4\u05D2\u05D3\u05E8\u05D5\u05EA \u202Egif");
    for (const QString& q : {longQuery, controls, rtl, QString(5000, QChar(u' ')) + "gif"}) {
        QElapsedTimer t;
        t.start();
        const auto found = SettingsSearch::results(q);
        EXPECT_LT(t.elapsed(), 500) << q.size();
        if (q != QString(5000, QChar(u' ')) + "gif") EXPECT_TRUE(found.empty());
    }
}

// Typing changes the results in the same rows: each row opens the result it
// shows now, rows left over are not offered, and the empty state comes and
// goes with the query.
TEST(SettingsSearchResults, AnotherQueryReusesTheRowsAndEachOpensWhatItShows) {
    std::vector<QString> opened;
    SettingsSearchResults list(QStringLiteral("gif"), [&](const SettingInfo& info) { opened.push_back(info.id); });
    const QList<QAbstractButton*> gifRows = list.rows();
    ASSERT_EQ(gifRows.size(), 5);
    struct Case { const char* query; std::size_t count; };
    for (const Case& c : {Case{"zzz", 0}, Case{"loupe", 1}, Case{"gif", 5}, Case{"rec screen", 8}}) {
        list.setQuery(QString::fromUtf8(c.query));
        const std::vector<SettingInfo> expected = SettingsSearch::results(QString::fromUtf8(c.query));
        ASSERT_EQ(list.results().size(), c.count) << c.query;
        ASSERT_EQ(list.results(), expected) << c.query;
        const QList<QAbstractButton*> rows = list.rows();
        ASSERT_EQ(std::size_t(rows.size()), c.count) << c.query;
        for (qsizetype i = 0; i < std::min(rows.size(), gifRows.size()); ++i)
            EXPECT_EQ(rows[i], gifRows[i]) << c.query << ": row " << i << " is built again";
        opened.clear();
        for (QAbstractButton* row : rows) {
            EXPECT_FALSE(row->isHidden()) << c.query;
            EXPECT_EQ(row->accessibleName(), expected[std::size_t(rows.indexOf(row))].title) << c.query;
            row->click();
        }
        std::vector<QString> ids;
        for (const SettingInfo& info : expected) ids.push_back(info.id);
        EXPECT_EQ(opened, ids) << c.query;
    }
    list.setQuery(QStringLiteral("loupe"));
    int hidden = 0;
    for (QAbstractButton* row : list.findChildren<QAbstractButton*>()) hidden += row->isHidden();
    EXPECT_EQ(hidden, 7) << "the rows of the longest list but one stay, hidden";
}

} // namespace inSettingsSearchTest
