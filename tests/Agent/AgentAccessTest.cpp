#include "Agent/AgentAccess.h"
#include "Agent/AgentPrompt.h"
#include "Agent/ToolOutput.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <deque>
#include <gtest/gtest.h>

namespace inAgentAccessTest {

using Category = AgentAccess::Category;
using Policy = AgentAccess::Policy;
using Choice = AgentPrompt::Choice;

namespace {

// A session as access control sees it; shares one pending prompt among
// concurrent calls, as the real session does.
class FakeClient final : public AgentCaller {
public:
    QString key = "claude|/usr/bin/claude", name = "Claude";
    bool denied = false;
    std::optional<std::shared_ptr<std::optional<bool>>> pending;
    QString approvalKey() const override { return key; }
    QString displayName() const override { return name; }
    std::optional<QString> hostAppName() const override { return QStringLiteral("Terminal"); }
    bool isDenied() const override { return denied; }
    QCoro::Task<bool> awaitApproval(ApprovalPrompt prompt) override {
        if (pending) {
            auto shared = *pending;
            while (!shared->has_value()) co_await Clock::current().sleep(5);
            co_return **shared;
        }
        auto shared = std::make_shared<std::optional<bool>>();
        pending = shared;
        const bool answer = co_await prompt(CancellationToken());
        *shared = answer;
        pending.reset();
        if (!answer) denied = true;
        co_return answer;
    }
};

// Answers prompts from a script once released, counting them.
struct ScriptedPrompts {
    std::vector<AgentPrompt::Request> asked;
    std::deque<Choice> answers;
    bool hold = false;
    ScriptedPrompts() {
        AgentPrompt::setResponder([this](const AgentPrompt::Request& r) -> QCoro::Task<Choice> {
            asked.push_back(r);
            while (hold) co_await Clock::current().sleep(5);
            Choice c = answers.empty() ? Choice::deny : answers.front();
            if (!answers.empty()) answers.pop_front();
            co_return c;
        });
    }
    ~ScriptedPrompts() { AgentPrompt::setResponder({}); }
};

template <typename T>
std::optional<T> run(QCoro::Task<T>&& task) {
    std::optional<T> out;
    bool done = false;
    auto waiter = [&]() -> QCoro::Task<> {
        out = co_await std::move(task);
        done = true;
    };
    auto t = waiter();
    TestSupport::waitUntil([&] { return done; }, 5000);
    return out;
}

} // namespace

TEST(AgentAccess, FreshInstallDefaultsAndStoredFallbacks) {
    {
        AgentAccess a;
        EXPECT_TRUE(a.enabled());
        EXPECT_EQ(a.imageSharing(), AgentAccess::ImageSharing::full);
        EXPECT_TRUE(a.redactForAgents());
        EXPECT_TRUE(a.announce());
        EXPECT_EQ(a.policy(Category::capture), Policy::allow);
        EXPECT_EQ(a.policy(Category::record), Policy::ask);
        EXPECT_EQ(a.policy(Category::history), Policy::allow);
        EXPECT_EQ(a.policy(Category::manage), Policy::ask);
        EXPECT_TRUE(a.approvedClients().empty());
        EXPECT_TRUE(a.activity().empty());
    }
    Defaults::shared().set("agentPolicies", QVariantMap{{"record", "allow"}, {"manage", "sometimes"}});
    Defaults::shared().set("agentImageSharing", "pixels");
    AgentAccess b;
    EXPECT_EQ(b.policy(Category::record), Policy::allow);
    EXPECT_EQ(b.policy(Category::manage), Policy::ask);
    EXPECT_EQ(b.imageSharing(), AgentAccess::ImageSharing::full);
    Defaults::shared().set("agentPolicies", QVariantMap{{"record", "allow"}, {"manage", 3}});
    EXPECT_EQ(AgentAccess().policy(Category::record), Policy::ask);
}

TEST(AgentAccess, ClientApprovalSharedPromptAndRefusals) {
    ScriptedPrompts prompts;
    AgentAccess a;
    FakeClient client;

    a.setEnabled(false);
    EXPECT_EQ(run(a.authorizeClient(client)).value(), AgentAccess::switchedOffText());
    EXPECT_TRUE(prompts.asked.empty());
    a.setEnabled(true);

    // Three concurrent calls of a new client show one prompt; "Allow" lets all through.
    prompts.hold = true;
    prompts.answers = {Choice::allowOnce};
    std::vector<std::optional<std::optional<QString>>> results(3);
    int finished = 0;
    auto call = [&](int i) -> QCoro::Task<> {
        results[size_t(i)] = co_await a.authorizeClient(client);
        ++finished;
    };
    auto t0 = call(0), t1 = call(1), t2 = call(2);
    TestSupport::spin(50);
    prompts.hold = false;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished == 3; }));
    EXPECT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QString::fromUtf8("Allow \u201CClaude\u201D to use Framelux?"));
    for (const auto& r : results) EXPECT_EQ(*r, std::nullopt);
    ASSERT_EQ(a.approvedClients().size(), 1u);
    EXPECT_EQ(a.approvedClients()[0].host, QString("Terminal"));

    // Approval is keyed by the key, not the name; it survives a restart.
    client.name = "Claude Desktop";
    EXPECT_EQ(run(AgentAccess().authorizeClient(client)).value(), std::nullopt);
    EXPECT_EQ(prompts.asked.size(), 1u);
    const auto stored = Defaults::shared().string("agentApprovedClients");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains("\"approvedAt\":"));

    // A refusal: short text, then the text pointing to the Agents page without a prompt.
    FakeClient other;
    other.key = "cursor|/opt/cursor/cursor";
    other.name = "Cursor";
    prompts.answers = {Choice::deny};
    EXPECT_EQ(run(a.authorizeClient(other)).value(), QString("The user did not allow Cursor to use Framelux."));
    EXPECT_EQ(run(a.authorizeClient(other)).value(),
              QString::fromUtf8("The user did not allow Cursor to use Framelux. They can allow it in Framelux \u25B8 AI Agents."));
    EXPECT_EQ(prompts.asked.size(), 2u);
}

TEST(AgentAccess, CategoryPolicies) {
    ScriptedPrompts prompts;
    AgentAccess a;
    FakeClient client;
    a.setPolicy(Policy::off, Category::record);
    EXPECT_EQ(run(a.authorize(Category::record, "record the screen", client)).value(),
              QString::fromUtf8("Record the screen is turned off for AI agents in Framelux \u25B8 AI Agents."));
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(run(a.authorize(Category::capture, "take a screenshot", client)).value(), std::nullopt);

    prompts.answers = {Choice::deny, Choice::allowOnce, Choice::allowAlways};
    EXPECT_EQ(run(a.authorize(Category::manage, "delete \u201Cx.png\u201D", client)).value(),
              QString::fromUtf8("The user declined: delete \u201Cx.png\u201D."));
    EXPECT_EQ(prompts.asked.back().title, QString::fromUtf8("Claude wants to delete \u201Cx.png\u201D"));
    EXPECT_EQ(prompts.asked.back().alwaysTitle, QString("Always Allow"));
    EXPECT_EQ(run(a.authorize(Category::manage, "rename", client)).value(), std::nullopt);
    EXPECT_EQ(a.policy(Category::manage), Policy::ask);
    EXPECT_EQ(run(a.authorize(Category::manage, "rename", client)).value(), std::nullopt);
    EXPECT_EQ(a.policy(Category::manage), Policy::allow);
    EXPECT_EQ(Defaults::shared().object("agentPolicies").toMap().value("manage").toString(), "allow");
    EXPECT_EQ(run(a.authorize(Category::manage, "rename", client)).value(), std::nullopt);
    EXPECT_EQ(prompts.asked.size(), 3u);
}

TEST(AgentAccess, ActivityLogIsDebouncedCappedAndReadableByPython) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    AgentAccess a;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return a.activityLoaded(); }));
    QSignalSpy saved(&a, &AgentAccess::activitySaved);
    for (int i = 0; i < 350; ++i) {
        a.addActivity("Claude", "get_status", QStringLiteral("call %1").arg(i), i % 2 ? "ok" : "denied");
        clock.advance(1);
    }
    EXPECT_EQ(saved.count(), 0);
    clock.advance(499);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(a.activity().size(), 300u);

    QProcess py;
    py.start("python3", {"-c", R"(
import json, sys, re, uuid
log = json.load(open(sys.argv[1]))
assert len(log) == 300, len(log)
assert log[0]["summary"] == "call 349", log[0]
assert log[-1]["summary"] == "call 50"
for e in log:
    assert list(e) == ["client", "date", "id", "outcome", "summary", "tool"] or set(e) == {"client","date","id","outcome","summary","tool"}
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", e["date"]), e["date"]
    assert e["id"] == str(uuid.UUID(e["id"])).upper()
print("ok")
)", a.activityPath()});
    ASSERT_TRUE(py.waitForFinished(10000));
    EXPECT_EQ(py.readAllStandardOutput().trimmed(), "ok") << py.readAllStandardError().constData();

    // A fresh instance reads it back; clearing writes [] half a second later.
    AgentAccess b;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return b.activityLoaded(); }));
    EXPECT_EQ(b.activity().size(), 300u);
    b.clearActivity();
    clock.advance(500);
    QFile f(b.activityPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[]");
    f.close();

    // A save still waiting when the application quits is written then, once.
    b.addActivity("Claude", "get_status", "one", "ok");
    clock.advance(500);
    b.clearActivity();
    QSignalSpy bSaved(&b, &AgentAccess::activitySaved);
    b.flushActivity();
    EXPECT_EQ(bSaved.count(), 1);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[]");
    clock.advance(1000);
    EXPECT_EQ(bSaved.count(), 1);
    Clock::setCurrent(nullptr);
}

TEST(AgentAccess, UnreadableActivityStartsEmpty) {
    AgentAccess a;
    QFile f(a.activityPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"([{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","date":"2025-06-18T09:30:05.250Z","client":"c","tool":"t","summary":"s","outcome":"ok"}])");
    f.close();
    const auto loadedSize = [] {
        AgentAccess fresh;
        EXPECT_TRUE(TestSupport::waitUntil([&] { return fresh.activityLoaded(); }));
        return fresh.activity().size();
    };
    EXPECT_EQ(loadedSize(), 0u);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"([{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","date":"2025-06-18T09:30:05Z","client":"c","tool":"t","summary":"s","outcome":"ok"}])");
    f.close();
    EXPECT_EQ(loadedSize(), 1u);
}

TEST(AgentAccess, HostileArgumentsKeepTheActivityLogSmallAndItIsReadOffTheGUIThread) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    const QString huge(20 * 1024 * 1024, u'a');
    {
        AgentAccess a;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return a.activityLoaded(); }));
        // What a failed call logs: the tool's message around a quoted
        // argument, and a message that carries a whole argument unquoted.
        for (int i = 0; i < 8; ++i) {
            a.addActivity(huge.left(100000), "get_capture", "No capture " + ToolOutput::quoted(huge) + " in history.", "error");
            a.addActivity("Claude", "get_capture", "File not found: /" + huge, "error");
        }
        const auto& entry = a.activity().front();
        EXPECT_LE(entry.summary.size(), AgentAccess::kMaxSummaryLength);
        EXPECT_TRUE(entry.summary.endsWith(QChar(0x2026)));
        EXPECT_TRUE(a.activity().at(1).summary.contains(QChar(0x2026) + QStringLiteral("” in history.")));
        EXPECT_LE(a.activity().at(1).client.size(), ToolOutput::maxQuotedLength);
        QSignalSpy saved(&a, &AgentAccess::activitySaved);
        clock.advance(500);
        ASSERT_EQ(saved.count(), 1);
        EXPECT_LT(QFileInfo(a.activityPath()).size(), 64 * 1024);
    }

    // A log left large (by an older version) is not read on the GUI thread
    // and, past the cap, not read at all; new entries are kept and saved.
    QFile f(AgentAccess().activityPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray entry = R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","date":"2025-06-18T09:30:05Z","client":"c","tool":"t","summary":")" +
                             QByteArray(60 * 1024 * 1024, 'x') + R"(","outcome":"ok"})";
    f.write("[" + entry + "]");
    f.close();
    QElapsedTimer timer;
    timer.start();
    AgentAccess b;
    b.addActivity("Claude", "get_status", "Checked status", "ok");
    EXPECT_LT(timer.elapsed(), 100) << "the constructor read the file";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return b.activityLoaded(); }));
    ASSERT_EQ(b.activity().size(), 1u);
    clock.advance(500);
    EXPECT_LT(QFileInfo(b.activityPath()).size(), 64 * 1024);
    Clock::setCurrent(nullptr);
}

} // namespace inAgentAccessTest
