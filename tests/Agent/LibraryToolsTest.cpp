// search_history over a real History folder and index: filters, paging,
// excerpts and the per-capture summary.

#include "Agent/AgentTools.h"
#include "Agent/LibraryActions.h"
#include "Agent/MCPSession.h"
#include "Agent/PreviewRedaction.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Platform/AwaitTask.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSemaphore>
#include <gtest/gtest.h>

namespace inLibraryToolsTest {

namespace {

class LibraryToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        AgentAccess::shared().setPolicy(AgentAccess::Policy::allow, AgentAccess::Category::history);
        AgentAccess::shared().setRedactForAgents(false);
        HistoryIndex::setTextScanner([](const QImage&) {
            return QStringLiteral("Invoice total 42 EUR\npaid by card, thank you for shopping with us today");
        });
        const QString dir = HistoryManager::shared().directory();
        QDir().mkpath(dir);
        // Oldest first; the image is indexed with app and window, the others
        // by the backfill (no text).
        add(dir + "/shot one.png", true);
        add(dir + "/clip two.mp4", false);
        add(dir + "/anim three.GIF", false);
        add(dir + "/.hidden.png", false);
        HistoryIndex& index = HistoryIndex::shared();
        index.index(dir + "/shot one.png", CaptureContext{QStringLiteral("Mail"), QStringLiteral("Receipts"), {}, {}});
        index.backfill();
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return index.pending() == 0 && index.record("shot one.png") && index.record("shot one.png")->width > 0 &&
                   index.record("clip two.mp4");
        }));
        index.setKeep(true, dir + "/shot one.png");
    }
    void TearDown() override {
        HistoryIndex::setTextScanner({});
        PreviewRedaction::restoreDefault();
        AgentAccess::shared().setRedactForAgents(false);
    }

    static void add(const QString& path, bool image) {
        if (image) {
            QImage img(30, 20, QImage::Format_RGB32);
            img.fill(Qt::white);
            ASSERT_TRUE(img.save(path));
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        TestSupport::spin(20);
    }

    // Indexes "shot one.png" again, its text read as `text`; whether the
    // index holds that text in time.
    static bool reindexShot(const QString& text) {
        HistoryIndex::setTextScanner([text](const QImage&) { return text; });
        HistoryIndex& index = HistoryIndex::shared();
        index.index(HistoryManager::shared().directory() + "/shot one.png", CaptureContext{});
        return TestSupport::waitUntil([&] { return index.pending() == 0 && index.record("shot one.png")->text == text; });
    }

    static Json search(Json args) {
        return awaitTask(LibraryActions::search(ToolArgs(std::move(args)), ToolContext{session()})).json;
    }
    static std::shared_ptr<MCPSession> session() {
        static auto s = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
        return s;
    }
    static std::vector<std::string> ids(const Json& out) {
        std::vector<std::string> list;
        for (const Json& r : out["results"]) list.push_back(r["capture_id"]);
        return list;
    }
};

TEST_F(LibraryToolsTest, FiltersAndPaging) {
    using V = std::vector<std::string>;
    const V all{"anim three.GIF", "clip two.mp4", "shot one.png"};
    struct Case {
        Json args;
        V ids;
        qint64 total;
        Json nextOffset;
    };
    const std::vector<Case> cases{
        {Json::object(), all, 3, nullptr},
        {{{"query", "   "}}, all, 3, nullptr},
        {{{"query", "RECEIPTS invoice"}}, {"shot one.png"}, 1, nullptr}, // window + text
        {{{"query", "two"}}, {"clip two.mp4"}, 1, nullptr},               // file name only
        {{{"query", "invoice missing"}}, {}, 0, nullptr},
        {{{"kind", "recording"}}, {"anim three.GIF", "clip two.mp4"}, 2, nullptr},
        {{{"kind", "gif"}}, {"anim three.GIF"}, 1, nullptr},
        {{{"kind", "Image"}}, all, 3, nullptr},
        {{{"kept_only", true}}, {"shot one.png"}, 1, nullptr},
        {{{"limit", 0}}, {"anim three.GIF"}, 3, 1},
        {{{"limit", 1.5}, {"offset", 1}}, {"clip two.mp4", "shot one.png"}, 3, nullptr},
        {{{"limit", "250"}, {"offset", -4}}, all, 3, nullptr},
        {{{"offset", 3}}, {}, 3, nullptr},
        {{{"offset", 1e300}}, {}, 3, nullptr},
        {{{"since", "1h"}, {"until", "now"}}, all, 3, nullptr},
        {{{"until", "2001-01-01"}}, {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        const Json out = search(c.args);
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(ids(out), c.ids);
        EXPECT_EQ(out["total"], c.total);
        EXPECT_EQ(out.contains("next_offset") ? out["next_offset"] : Json(nullptr), c.nextOffset);
        EXPECT_FALSE(out.contains("still_reading"));
    }
    const Json clamped = search({{"offset", 7.6}});
    EXPECT_EQ(clamped["offset"], 8);
}

TEST_F(LibraryToolsTest, SnippetsSummaryAndErrors) {
    const Json out = search({{"query", "thank"}});
    ASSERT_EQ(out["results"].size(), 1u);
    const Json& hit = out["results"][0];
    EXPECT_EQ(hit.value("snippet", std::string()), std::string("\u2026al 42 EUR paid by card, thank you for shopping with us today"));
    EXPECT_EQ(hit["app"], "Mail");
    EXPECT_EQ(hit["window"], "Receipts");
    EXPECT_EQ(hit["width"], 30);
    EXPECT_EQ(hit["height"], 20);
    EXPECT_EQ(hit["keep"], true);
    EXPECT_EQ(hit["kind"], "image");
    EXPECT_EQ(hit["editable_project"], false);
    EXPECT_EQ(hit["path"], (HistoryManager::shared().directory() + "/shot one.png").toStdString());
    EXPECT_TRUE(hit["date"].is_string());

    // No excerpt for an empty query; no keep key for captures not kept.
    const Json page = search(Json::object());
    for (const Json& r : page["results"]) EXPECT_FALSE(r.contains("snippet"));
    const Json clip = LibraryActions::summary(HistoryManager::shared().directory() + "/clip two.mp4");
    EXPECT_EQ(clip["kind"], "video");
    EXPECT_FALSE(clip.contains("keep"));
    EXPECT_TRUE(clip["date"].is_string());
    QFile project(ProjectStore::projectPath("clip two.mp4"));
    QDir().mkpath(ProjectStore::directory());
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.close();
    EXPECT_EQ(LibraryActions::summary(HistoryManager::shared().directory() + "/clip two.mp4")["editable_project"], true);

    // Sensitive data hidden from agents: without a scanner no raw excerpt
    // goes out; with one the excerpt is masked and the index keeps its text.
    AgentAccess::shared().setRedactForAgents(true);
    PreviewRedaction::install({});
    EXPECT_FALSE(search({{"query", "thank"}})["results"][0].contains("snippet"));
    PreviewRedaction::install({{}, [](const QString& text) {
                                   return QString(text).replace(QRegularExpression("\\b\\d+\\b"), "[number hidden]");
                               }});
    EXPECT_EQ(search({{"query", "thank"}})["results"][0]["snippet"],
              "\u2026EUR paid by card, thank you for shopping with us today");
    EXPECT_TRUE(HistoryIndex::shared().record("shot one.png")->text.contains("42"));
    AgentAccess::shared().setRedactForAgents(false);

    try {
        search({{"since", "  soon "}});
        FAIL() << "no error";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.message(), "Couldn't read the date \u201Csoon\u201D. Use ISO 8601, \"today\", \"yesterday\" or a span "
                               "like \"7d\".");
        EXPECT_FALSE(e.denied());
    }

    AgentAccess::shared().setPolicy(AgentAccess::Policy::off, AgentAccess::Category::history);
    try {
        search(Json::object());
        FAIL() << "no refusal";
    } catch (const ToolError& e) {
        EXPECT_TRUE(e.denied());
    }
}

TEST_F(LibraryToolsTest, CapturesWithoutRecordsAndDateBounds) {
    // A file the index has not seen: found by its file name only, dated by
    // the file's creation.
    const QString path = HistoryManager::shared().directory() + "/stray zebra.png";
    add(path, true);
    const std::optional<QDateTime> created = HistoryManager::creationDate(path);
    ASSERT_TRUE(created);
    ASSERT_FALSE(HistoryIndex::shared().record("stray zebra.png"));
    const auto iso = [](const QDateTime& d) { return AgentJSON::isoString(d).toStdString(); };
    EXPECT_EQ(ids(search({{"query", "zebra"}})), std::vector<std::string>{"stray zebra.png"});
    EXPECT_FALSE(search({{"query", "zebra"}})["results"][0].contains("snippet"));
    EXPECT_EQ(search({{"query", "zebra"}, {"since", iso(created->addSecs(-60))}, {"until", iso(created->addSecs(60))}})["total"], 1);
    EXPECT_EQ(search({{"query", "zebra"}, {"since", iso(created->addSecs(60))}})["total"], 0);
    EXPECT_EQ(search({{"query", "zebra"}, {"until", iso(created->addSecs(-60))}})["total"], 0);
    EXPECT_EQ(search({{"query", "invoice"}})["results"][0]["capture_id"], "shot one.png");

    // "today" to "today" is the single instant of midnight: nothing made since.
    const QDateTime midnight = QDate::currentDate().startOfDay();
    if (QDateTime::currentDateTime().secsTo(midnight.addDays(1)) > 60) {
        EXPECT_EQ(search({{"since", "today"}, {"until", "today"}})["total"], 0);
        EXPECT_EQ(search({{"since", "today"}})["total"], search(Json::object())["total"]);
    }
    QFile::remove(path);
}

// The excerpt is cut from the masked text: a secret the cut would shorten
// is hidden first.
TEST_F(LibraryToolsTest, SnippetsMaskTheWholeTextBeforeCutting) {
    ASSERT_TRUE(reindexShot("Deploy notes: STRIPE sk_live_4eC39HqLyjwDarjtT1IjKLMnOpQr for the marmalade shop "
                            "checkout page, do not share"));
    AgentAccess::shared().setRedactForAgents(true);
    const Json out = search({{"query", "marmalade"}});
    ASSERT_EQ(out["total"], 1);
    EXPECT_EQ(out["results"][0]["snippet"], "\u2026PE [key hidden] for the marmalade shop checkout page, do not share");
}

// While sensitive data is hidden from agents a query is matched against the
// text as they receive it: a hidden value, whole or typed a character at a
// time, finds nothing (else the count would spell it out), the rest of the
// text and the mask in its place still match; with the setting off the
// index's text is matched as it is.
TEST_F(LibraryToolsTest, HiddenValuesNeverMatchWhileHidden) {
    ASSERT_TRUE(reindexShot("Contact maria.velasco@example.org on host 192.168.47.213\n"
                            "STRIPE_KEY=sk_live_9fA3kQ7zLmX2pR8tV4wY6bN1 invoice pending"));
    PreviewRedaction::restoreDefault();

    struct Case {
        const char* kind;
        const char* query;
        bool hidden;
        qint64 total;
    };
    const Case cases[] = {
        {"key", "sk_live_9fA3kQ7zLmX2pR8tV4wY6bN1", false, 1},
        {"key", "sk_live_9fA3kQ7zLmX2pR8tV4wY6bN1", true, 0},
        {"key prefix", "sk_live_9fA3k", false, 1},
        {"key prefix", "sk_live_9fA3k", true, 0},
        {"key prefix", "sk_live_9fA3j", false, 0},
        {"key prefix", "sk_live_9fA3j", true, 0},
        {"key prefix", "STRIPE_KEY=sk", true, 0},
        {"email", "maria.velasco@example.org", false, 1},
        {"email", "maria.velasco@example.org", true, 0},
        {"email prefix", "maria.v", false, 1},
        {"email prefix", "maria.v", true, 0},
        {"email prefix", "maria.w", false, 0},
        {"email domain", "example.org", true, 0},
        {"IP address", "192.168.47.213", false, 1},
        {"IP address", "192.168.47.213", true, 0},
        {"IP address", "192.168.47.214", false, 0},
        {"IP address prefix", "192.168.47", false, 1},
        {"IP address prefix", "192.168.47", true, 0},
        {"plain text", "invoice PENDING", false, 1},
        {"plain text", "invoice PENDING", true, 1},
        {"plain text and a hidden value", "invoice maria", true, 0},
        {"the mask", "[key hidden]", false, 0},
        {"the mask", "[key hidden] [email hidden] [ip address hidden]", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + ": " + c.query + (c.hidden ? ", hidden" : ", shown"));
        AgentAccess::shared().setRedactForAgents(c.hidden);
        const Json out = search({{"query", c.query}});
        EXPECT_EQ(out["total"], c.total);
        EXPECT_EQ(out["results"].size(), size_t(c.total));
        if (c.hidden)
            for (const Json& r : out["results"]) EXPECT_EQ(r.dump().find("9fA3k"), std::string::npos) << r.dump();
    }

    // Without a scanner to mask it the text is withheld, and so not matched;
    // the file name still is.
    AgentAccess::shared().setRedactForAgents(true);
    PreviewRedaction::install({});
    EXPECT_EQ(search({{"query", "invoice"}})["total"], 0);
    EXPECT_EQ(search({{"query", "shot"}})["total"], 1);
    PreviewRedaction::restoreDefault();
    EXPECT_EQ(search({{"query", "invoice"}})["total"], 1);
}

// Whatever the cut, no excerpt shows part of a hidden item, nor part of
// the mask in its place.
TEST(AgentSnippets, NeverShowPartOfAHiddenItem) {
    const QStringList secrets = {"sk_live_4eC39HqLyjwDarjtT1IjKLMnOpQr", "4111 1111 1111 1111",
                                 "bob.builder@example.org", "eyJhbGciOiJI.eyJzdWIiOiIx.Sfl9KxwRJSMe"};
    for (const QString& secret : secrets)
        for (int gap = 0; gap <= 90; ++gap) {
            const QString filler(gap, u'~');
            for (const QString& text : {secret + " " + filler + " marmalade jam", "marmalade " + filler + " " + secret + " end"}) {
                SCOPED_TRACE(text.toStdString());
                const std::optional<QString> excerpt = PreviewRedaction::snippet(text, "marmalade");
                ASSERT_TRUE(excerpt && excerpt->contains("marmalade"));
                for (qsizetype i = 0; i + 4 <= secret.size(); ++i)
                    ASSERT_FALSE(excerpt->contains(secret.mid(i, 4))) << excerpt->toStdString();
                QString unmasked = *excerpt;
                unmasked.remove(QRegularExpression("\\[[a-zA-Z ]+ hidden\\]"));
                EXPECT_FALSE(unmasked.contains('[') || unmasked.contains(']') || unmasked.contains("dden"))
                    << excerpt->toStdString();
            }
        }
}

TEST_F(LibraryToolsTest, StillReadingWhileScansWait) {
    // The scanner holds the first file until released: one being read, two waiting.
    auto gate = std::make_shared<QSemaphore>(0);
    HistoryIndex::setTextScanner([gate](const QImage&) {
        gate->tryAcquire(1, 30000);
        return QStringLiteral("late words");
    });
    const QString dir = HistoryManager::shared().directory();
    HistoryIndex& index = HistoryIndex::shared();
    for (const char* name : {"wait a.png", "wait b.png", "wait c.png"}) {
        add(dir + "/" + name, true);
        index.index(dir + "/" + name, CaptureContext{});
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return index.pending() == 3; }));
    const Json out = search({{"query", "wait"}});
    EXPECT_EQ(out["still_reading"], "3 captures are still being indexed. Results may be incomplete.");
    EXPECT_EQ(out["total"], 3);
    gate->release(3);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return index.pending() == 0; }, 20000));
    EXPECT_FALSE(search({{"query", "late"}}).contains("still_reading"));
    EXPECT_EQ(search({{"query", "late words"}})["total"], 3);
    for (const char* name : {"wait a.png", "wait b.png", "wait c.png"}) QFile::remove(dir + "/" + name);
}

TEST_F(LibraryToolsTest, ListedAfterTheStatusAndCaptureTools) {
    QStringList names;
    for (const AgentTool& t : AgentTools::all()) names << t.name;
    EXPECT_EQ(names.mid(0, 24), (QStringList{"get_status", "list_windows", "list_styles", "take_screenshot",
                                             "scrolling_capture", "extract_text", "arrange_window", "set_desktop_icons",
                                             "record_screen", "start_recording", "stop_recording", "control_recording",
                                             "edit_video", "video_info", "transcribe_recording", "annotate_image", "redact_sensitive_data", "remove_background", "beautify_image", "combine_images",
                                             "export_captures", "search_history", "get_capture", "manage_capture"}));
    const AgentTool* tool = AgentTools::find("search_history");
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->readOnly);
    EXPECT_FALSE(tool->schema.contains("required"));
    EXPECT_EQ(tool->schema["properties"]["limit"]["maximum"], 100);
    const AgentTool* get = AgentTools::find("get_capture");
    ASSERT_TRUE(get);
    EXPECT_TRUE(get->readOnly);
    EXPECT_FALSE(get->destructive);
    EXPECT_EQ(get->schema["properties"].size(), 5u);
    EXPECT_FALSE(get->schema["properties"].contains("page"));
    const AgentTool* manage = AgentTools::find("manage_capture");
    ASSERT_TRUE(manage);
    EXPECT_FALSE(manage->readOnly);
    EXPECT_TRUE(manage->destructive);
    EXPECT_EQ(manage->schema["required"], Json::array({"action"}));
    EXPECT_EQ(manage->schema["properties"]["action"]["enum"], Json::array({"keep", "unkeep", "rename", "delete"}));
}

} // namespace

} // namespace inLibraryToolsTest
