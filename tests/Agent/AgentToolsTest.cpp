// The tool registry's call pipeline (client check, run, activity log, usage
// counts), the tool context, the schema builders and the tools/list entries.

#include "Agent/AgentSchema.h"
#include "Agent/AgentServer.h"
#include "Agent/AgentPrompt.h"
#include "Agent/AgentTools.h"
#include "Agent/MCPSession.h"
#include "Platform/AwaitTask.h"
#include "Platform/Defaults.h"
#include "Platform/Error.h"
#include "Settings/Prefs.h"
#include "SocketClient.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace inAgentToolsTest {

namespace {

qint64 usage(const QString& key) { return Defaults::shared().object("usageCounts").toMap().value(key).toLongLong(); }

std::shared_ptr<MCPSession> approvedSession() {
    auto session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    AgentAccess::shared().approve(session->approvalKey(), session->displayName(), std::nullopt);
    return session;
}

Json textOf(const Json& result) { return result["content"][0]["text"]; }

// A tool whose handler does what the test asks; it remembers its arguments.
struct ScriptedTool {
    std::function<ToolOutput(const ToolArgs&, const ToolContext&)> body;
    Json seenArgs;
    AgentTool tool() {
        AgentTool t;
        t.name = "scripted";
        t.title = "Scripted tool";
        t.run = [this](ToolArgs args, ToolContext context) -> QCoro::Task<ToolOutput> {
            seenArgs = args.raw();
            co_return body(args, context);
        };
        return t;
    }
};

class AgentToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        Defaults::shared().set("shareStats", true);
        // The tests share one process and its AgentAccess: each starts with
        // an empty activity log, agents switched on and the test client not
        // yet approved.
        AgentAccess& access = AgentAccess::shared();
        access.clearActivity();
        access.setEnabled(true);
        access.revoke(MCPSession(nullptr, PeerIdentity{}).approvalKey());
    }
};

} // namespace

TEST_F(AgentToolsTest, DefinitionsListTheBuiltToolsInOrderWithTheirHints) {
    const Json defs = ToolRegistry::current().definitions();
    ASSERT_EQ(defs.size(), AgentTools::all().size());
    const std::vector<std::string> names = {"get_status", "list_windows", "list_styles", "take_screenshot",
                                            "scrolling_capture", "extract_text", "arrange_window", "set_desktop_icons",
                                            "record_screen", "start_recording", "stop_recording", "control_recording",
                                            "edit_video", "video_info", "transcribe_recording", "annotate_image", "redact_sensitive_data", "remove_background", "beautify_image", "combine_images", "export_captures", "search_history", "get_capture", "manage_capture", "copy_to_clipboard",
                                            "pin_screenshot", "show_in_framelux", "get_settings", "update_settings"};
    const std::vector<std::string> titles = {"Framelux status", "List windows", "List styles and options",
                                             "Take a screenshot", "Scrolling capture", "Read text (OCR)",
                                             "Resize or move a window", "Hide or show desktop icons",
                                             "Record a clip", "Start recording", "Stop recording",
                                             "Pause, resume or cancel a recording",
                                             "Edit a recording", "Inspect a recording", "Transcribe a recording", "Annotate an image", "Redact sensitive data", "Remove background", "Beautify an image", "Combine images", "Export captures", "Search capture history", "Open a capture", "Keep, rename or delete a capture",
                                             "Copy to clipboard", "Pin a screenshot on screen",
                                             "Show something to the user", "Read settings", "Change settings"};
    const std::vector<bool> readOnly = {true, true, true, false, false, true, false, false, false, false, false, false, false, true, false, false, false, false, false, false, false,
                                        true, true, false, false, false, false, true, false};
    const std::vector<bool> destructive = {false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
                                           false, false, true, false, false, false, false, false};
    ASSERT_EQ(defs.size(), names.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        const Json& d = defs[i];
        std::vector<std::string> keys;
        for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"annotations", "description", "inputSchema", "name", "title"}));
        EXPECT_EQ(d["name"], names[i]);
        EXPECT_EQ(d["title"], titles[i]);
        EXPECT_EQ(d["annotations"], (Json{{"title", titles[i]}, {"readOnlyHint", readOnly[i]}, {"destructiveHint", destructive[i]},
                                          {"idempotentHint", false}, {"openWorldHint", false}}));
    }
    EXPECT_EQ(defs[0]["inputSchema"], Json::parse(R"({"type":"object","properties":{},"additionalProperties":false})"));
    EXPECT_EQ(defs[1]["inputSchema"], Json::parse(R"({"type":"object","additionalProperties":false,"properties":{"app":{
        "type":"string","description":"Only windows of apps whose name contains this. \"Framelux\" lists Framelux's own windows."}}})"));
}

TEST_F(AgentToolsTest, EachOutcomeIsLoggedAndOnlySuccessIsCounted) {
    struct Case {
        const char* what;
        std::function<ToolOutput(const ToolArgs&, const ToolContext&)> body;
        QString summary, outcome;
        bool isError;
        QString text; // the error text, for failures
    };
    const Case cases[] = {
        {"summary", [](auto&, auto&) { ToolOutput o; o.summary = "Did it"; return o; }, "Did it", "ok", false, {}},
        {"no summary", [](auto&, auto&) { return ToolOutput(); }, "Scripted tool", "ok", false, {}},
        {"denied", [](auto&, auto&) -> ToolOutput { throw ToolError("Not now.", true); }, "Not now.", "denied", true, "Not now."},
        {"failed", [](auto&, auto&) -> ToolOutput { throw ToolError("Broke."); }, "Broke.", "error", true, "Broke."},
        {"platform error", [](auto&, auto&) -> ToolOutput { throw AppError("org.example.disk", 28, "The disk is full."); },
         "The disk is full. [org.example.disk 28]", "error", true, "The disk is full. [org.example.disk 28]"},
        {"cancelled while it ran", [](auto&, const ToolContext& c) { c.cancellation.cancel(); c.checkCancelled(); return ToolOutput(); },
         "Cancelled.", "error", true, "Cancelled."},
        // Its client gone before the call could start (while the user was
        // asked about the client, say): the tool never runs.
        {"cancelled before it ran", [](auto&, auto&) { return ToolOutput(); }, "Cancelled.", "error", true, "Cancelled."},
    };
    auto session = approvedSession();
    qint64 expectedCount = 0;
    for (const Case& c : cases) {
        ScriptedTool scripted{c.body, {}};
        const AgentTool tool = scripted.tool();
        ToolCall call{"scripted", std::nullopt, std::nullopt, {}};
        const bool ranNot = QString(c.what) == "cancelled before it ran";
        if (ranNot) call.cancellation.cancel();
        const Json result = awaitTask(AgentTools::run(tool, call, session));
        EXPECT_EQ(result["isError"], c.isError) << c.what;
        if (c.isError) EXPECT_EQ(textOf(result), c.text.toStdString()) << c.what;
        // No arguments member: the handler still gets an (empty) object.
        EXPECT_EQ(scripted.seenArgs, ranNot ? Json() : Json::object()) << c.what;
        const auto& entry = AgentAccess::shared().activity().front();
        EXPECT_EQ(entry.tool, "scripted");
        EXPECT_EQ(entry.client, session->displayName());
        EXPECT_EQ(entry.summary, c.summary) << c.what;
        EXPECT_EQ(entry.outcome, c.outcome) << c.what;
        if (!c.isError) ++expectedCount;
        EXPECT_EQ(usage("agent.scripted"), expectedCount) << c.what;
    }
    EXPECT_EQ(AgentAccess::shared().activity().size(), std::size(cases));
}

TEST_F(AgentToolsTest, UnknownNamesAndRefusedClients) {
    auto session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    const Json unknown = awaitTask(AgentTools::call(ToolCall{"nope", std::nullopt, std::nullopt, {}}, session));
    EXPECT_EQ(textOf(unknown), "Unknown tool \u201Cnope\u201D. Call tools/list for the available tools.");
    EXPECT_TRUE(AgentAccess::shared().activity().empty());

    // Switched off: even a read-only tool is refused, logged, not counted.
    AgentAccess::shared().setEnabled(false);
    const Json off = awaitTask(AgentTools::call(ToolCall{"get_status", std::nullopt, std::nullopt, {}}, session));
    EXPECT_EQ(off["isError"], true);
    EXPECT_EQ(textOf(off), AgentAccess::switchedOffText().toStdString());
    ASSERT_EQ(AgentAccess::shared().activity().size(), 1u);
    EXPECT_EQ(AgentAccess::shared().activity().front().summary, "Refused");
    EXPECT_EQ(AgentAccess::shared().activity().front().outcome, "denied");
    EXPECT_EQ(usage("agent.get_status"), 0);

    // On again: the first call asks the user once; a "no" refuses the client.
    AgentAccess::shared().setEnabled(true);
    int asked = 0;
    AgentPrompt::setResponder([&](const AgentPrompt::Request&) -> QCoro::Task<AgentPrompt::Choice> {
        ++asked;
        co_return AgentPrompt::Choice::deny;
    });
    const Json refused = awaitTask(AgentTools::call(ToolCall{"list_styles", std::nullopt, std::nullopt, {}}, session));
    EXPECT_EQ(textOf(refused), ("The user did not allow " + session->displayName() + " to use Framelux.").toStdString());
    EXPECT_EQ(asked, 1);
    AgentPrompt::setResponder({});
}

TEST_F(AgentToolsTest, ContextRequireFollowsThePolicy) {
    auto session = approvedSession();
    const ToolContext context{session, std::nullopt, {}};
    AgentAccess& access = AgentAccess::shared();
    std::vector<QString> prompts;
    AgentPrompt::Choice answer = AgentPrompt::Choice::deny;
    AgentPrompt::setResponder([&](const AgentPrompt::Request& r) -> QCoro::Task<AgentPrompt::Choice> {
        prompts.push_back(r.title);
        co_return answer;
    });
    auto require = [&](AgentAccess::Category c) -> std::optional<std::pair<QString, bool>> {
        const auto body = [&]() -> QCoro::Task<int> {
            co_await context.require(c, "look at your screen");
            co_return 0;
        };
        try {
            awaitTask(body());
        } catch (const ToolError& e) {
            return std::make_pair(e.message(), e.denied());
        }
        return std::nullopt;
    };
    access.setPolicy(AgentAccess::Policy::off, AgentAccess::Category::capture);
    const auto off = require(AgentAccess::Category::capture);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->first, AgentAccess::title(AgentAccess::Category::capture) +
                             " is turned off for AI agents in Framelux \u25B8 AI Agents.");
    EXPECT_TRUE(off->second);
    access.setPolicy(AgentAccess::Policy::ask, AgentAccess::Category::capture);
    const auto declined = require(AgentAccess::Category::capture);
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->first, "The user declined: look at your screen.");
    answer = AgentPrompt::Choice::allowOnce;
    EXPECT_FALSE(require(AgentAccess::Category::capture));
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0], session->displayName() + " wants to look at your screen");
    access.setPolicy(AgentAccess::Policy::allow, AgentAccess::Category::capture);
    EXPECT_FALSE(require(AgentAccess::Category::capture));
    EXPECT_EQ(prompts.size(), 2u);
    AgentPrompt::setResponder({});

    access.setAnnounce(true);
    EXPECT_EQ(context.announcement("saved a screenshot"), session->displayName() + " saved a screenshot");
    access.setAnnounce(false);
    EXPECT_EQ(context.announcement("saved a screenshot"), std::nullopt);
}

TEST_F(AgentToolsTest, ProgressGoesOutOnlyWithAToken) {
    qputenv("FRAMELUX_AGENT_TRUST_ANY_PEER", "1");
    AgentServer server;
    server.start();
    ASSERT_TRUE(server.listening());
    SocketClient client(server.socketPath());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() == 1; }));
    const std::shared_ptr<MCPSession> session = server.sessions().front();

    ToolContext{session, std::nullopt, {}}.progress(1, 2, "ignored");
    const ToolContext withToken{session, Json("tok-1"), {}};
    withToken.progress(0.5);
    withToken.progress(2, 4, "Halfway");
    std::vector<Json> lines = client.repliesBeforeSentinel();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Json::parse(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":"tok-1","progress":0.5}})"));
    EXPECT_EQ(lines[1], Json::parse(R"({"jsonrpc":"2.0","method":"notifications/progress",
        "params":{"progressToken":"tok-1","progress":2,"total":4,"message":"Halfway"}})"));
    server.stop();
}

TEST(AgentSchema, BuildersAddOptionalKeysOnlyWhenGiven) {
    const std::pair<Json, const char*> cases[] = {
        {Schema::object(Json::object()), R"({"type":"object","properties":{},"additionalProperties":false})"},
        {Schema::object(Json{{"a", Schema::boolean("A")}}, {"a"}),
         R"({"type":"object","properties":{"a":{"type":"boolean","description":"A"}},"additionalProperties":false,"required":["a"]})"},
        {Schema::string("S"), R"({"type":"string","description":"S"})"},
        {Schema::string("S", QStringList{"x", "y"}), R"({"type":"string","description":"S","enum":["x","y"]})"},
        {Schema::integer("I", 1), R"({"type":"integer","description":"I","minimum":1})"},
        {Schema::number("N", std::nullopt, 2.5), R"({"type":"number","description":"N","maximum":2.5})"},
        {Schema::array(Schema::string("s"), "A", 3), R"({"type":"array","items":{"type":"string","description":"s"},"description":"A","maxItems":3})"},
        {Schema::rect("R"), R"({"type":"object","description":"R","properties":{"x":{"type":"number"},"y":{"type":"number"},
            "width":{"type":"number"},"height":{"type":"number"}},"required":["width","height"]})"},
        {Schema::point("P"), R"({"type":"object","description":"P","properties":{"x":{"type":"number"},"y":{"type":"number"}},"required":["x","y"]})"},
    };
    for (const auto& [built, expected] : cases) EXPECT_EQ(built, Json::parse(expected)) << expected;

    // The set merged first keeps its entry.
    Json props{{"path", Schema::string("mine")}};
    Schema::merge(props, Schema::imageSource());
    EXPECT_EQ(props["path"]["description"], "mine");
    EXPECT_TRUE(props.contains("capture_id") && props.contains("from_clipboard") && props.contains("page"));
    EXPECT_FALSE(Schema::screenTarget().contains("target"));
    EXPECT_EQ(Schema::screenTarget().at("rect")["required"], Json::array({"width", "height"}));
}

} // namespace inAgentToolsTest
