// The recording tools on the real recorder, in process, with two agent
// sessions and the user under the record policy "ask": who is asked before
// acting on a recording that is not theirs, also while it is being saved.
// The prompts are answered by a script; the saving is held at a gate.

#include "Agent/AgentAccess.h"
#include "Agent/AgentPrompt.h"
#include "Agent/AgentTools.h"
#include "Agent/MCPSession.h"
#include "Agent/RecordingActions.h"
#include "Capture/CaptureCoordinator.h"
#include "Capture/RecordCommands.h"
#include "Platform/AwaitTask.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/ScreenRecorder.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QThreadPool>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace inRecordingActionsX11Test {

namespace {

using Choice = AgentPrompt::Choice;
using State = ScreenRecorder::State;

ScreenRecorder& recorder() { return CaptureCoordinator::shared().recorder(); }

// Answers the prompts from a script (Don't Allow once it runs out) and
// keeps their titles.
struct ScriptedPrompts {
    QStringList asked;
    std::deque<Choice> answers;
    ScriptedPrompts() {
        AgentPrompt::setResponder([this](const AgentPrompt::Request& r) -> QCoro::Task<Choice> {
            asked << r.title;
            const Choice c = answers.empty() ? Choice::deny : answers.front();
            if (!answers.empty()) answers.pop_front();
            co_return c;
        });
    }
    ~ScriptedPrompts() { AgentPrompt::setResponder({}); }
};

// The record policy "ask" and quiet recordings of a small area, no sound.
struct Setting {
    AgentAccess::Policy before = AgentAccess::shared().policy(AgentAccess::Category::record);
    const std::vector<std::pair<const char*, QVariant>> values{
        {"recCountdown", 0},   {"recShowHUD", false},     {"showQuickAccess", false}, {"copyToClipboard", false},
        {"captureSound", false}, {"recSystemAudio", false}, {"recMicrophone", false}};
    Setting() {
        Prefs::registerDefaults();
        for (const auto& [key, value] : values) Defaults::shared().set(key, value);
        AgentAccess::shared().setPolicy(AgentAccess::Policy::ask, AgentAccess::Category::record);
    }
    ~Setting() {
        for (const auto& [key, value] : values) Defaults::shared().remove(key);
        AgentAccess::shared().setPolicy(before, AgentAccess::Category::record);
    }
};

// A tool call under way: its answer, or its error's text.
struct Call {
    struct Outcome {
        bool done = false;
        std::optional<ToolOutput> output;
        QString error;
        bool denied = false;
    };
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    QCoro::Task<> runner;
    explicit Call(QCoro::Task<ToolOutput> task) : runner(run(std::move(task), outcome)) {}
    static QCoro::Task<> run(QCoro::Task<ToolOutput> task, std::shared_ptr<Outcome> o) {
        try {
            o->output = co_await std::move(task);
        } catch (const ToolError& e) {
            o->error = e.message();
            o->denied = e.denied();
        } catch (const std::exception& e) {
            o->error = QString::fromUtf8(e.what());
        }
        o->done = true;
    }
    bool finished(int ms = 30000) const {
        return TestSupport::waitUntil([o = outcome] { return o->done; }, ms);
    }
    QString path() const { return outcome->output ? QString::fromStdString(outcome->output->json.value("path", "")) : QString(); }
    std::string state() const {
        return outcome->output ? outcome->output->json.value("state", "") : outcome->error.toStdString();
    }
};

ToolContext contextOf(const std::shared_ptr<MCPSession>& session) { return ToolContext{session, std::nullopt, {}}; }

Json area() {
    return Json{{"target", "area"}, {"rect", {{"x", 100}, {"y", 100}, {"width", 320}, {"height", 240}}},
                {"countdown", 0}, {"show_controls", false}, {"system_audio", false}, {"return_image", false}};
}

// The user's record command for the small area.
QCoro::Task<ToolOutput> usersStart() {
    auto starting = RecordCommands::startArea(QRectF(100, 100, 320, 240), RecordingTest::primaryDisplay(),
                                              QGuiApplication::primaryScreen(), false);
    co_await std::move(starting);
    co_return ToolOutput{};
}

// Holds the blocking work of the thread pool while it is closed: one
// worker, kept busy, so that what the recorder hands the pool next waits.
class PoolGate {
public:
    ~PoolGate() {
        open();
        QThreadPool::globalInstance()->waitForDone(10000);
        QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
    }
    void close() {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_open; });
        });
    }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace

// A's recording stopped by someone else and held while it is saved: A's
// own stop_recording waits for it unasked; B's is asked first, Don't Allow
// leaves it, Allow Once hands B the same file once it is saved.
TEST(RecordingActionsX11, AStopWhileTheRecordingIsSaved) {
    REQUIRE_X_SERVER();
    Setting setting;
    ScriptedPrompts prompts;
    auto a = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    auto b = std::make_shared<MCPSession>(nullptr, PeerIdentity{});

    prompts.answers = {Choice::allowOnce};
    Call started(RecordingActions::start(ToolArgs(area()), contextOf(a)));
    ASSERT_TRUE(started.finished()) << "A's start did not end";
    ASSERT_EQ(started.state(), "recording");
    ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().elapsed() > 1.0; }, 15000));
    ASSERT_EQ(prompts.asked.size(), 1);

    // Someone else's stop (the user's, say); the gate shuts as the saving begins.
    PoolGate gate;
    QObject context;
    QObject::connect(&recorder(), &ScreenRecorder::stateChanged, &context, [&](State s) {
        if (s == State::stopping) gate.close();
    });
    recorder().stop();
    ASSERT_TRUE(TestSupport::waitUntil(
        [] { return recorder().state() == State::stopping && !recorder().startDate(); }, 15000))
        << "the saving was not held";

    Call own(RecordingActions::stop(ToolArgs(Json{{"return_image", false}}), contextOf(a)));
    prompts.answers = {Choice::deny};
    Call refused(RecordingActions::stop(ToolArgs(Json::object()), contextOf(b)));
    ASSERT_TRUE(refused.finished());
    EXPECT_EQ(refused.outcome->error, "The user declined: stop your recording and get the file.");
    EXPECT_TRUE(refused.outcome->denied);
    prompts.answers = {Choice::allowOnce};
    Call allowed(RecordingActions::stop(ToolArgs(Json{{"return_image", false}}), contextOf(b)));
    TestSupport::spin(100);
    EXPECT_EQ(recorder().state(), State::stopping);
    EXPECT_FALSE(own.outcome->done);
    EXPECT_FALSE(allowed.outcome->done);

    gate.open();
    ASSERT_TRUE(own.finished()) << "A's stop did not end";
    ASSERT_TRUE(allowed.finished()) << "B's stop did not end";
    EXPECT_EQ(own.outcome->error, "");
    EXPECT_EQ(allowed.outcome->error, "");
    EXPECT_TRUE(QFileInfo::exists(own.path())) << own.path().toStdString();
    EXPECT_EQ(allowed.path(), own.path());
    EXPECT_EQ(prompts.asked.size(), 3) << prompts.asked.join(" | ").toStdString();
    for (qsizetype i = 1; i < prompts.asked.size(); ++i)
        EXPECT_TRUE(prompts.asked[i].endsWith(" wants to stop your recording and get the file"))
            << prompts.asked[i].toStdString();
    // Each has it once.
    for (const auto& session : {a, b}) {
        Call again(RecordingActions::stop(ToolArgs(Json::object()), contextOf(session)));
        ASSERT_TRUE(again.finished());
        EXPECT_EQ(again.outcome->error, "Nothing is recording.");
    }
}

// The user's recording: B's status needs no prompt; B's pause is asked
// about, Don't Allow leaves it running, Allow Once pauses it; B's restart
// after the prompt makes the new recording B's own, which B then stops
// unasked.
TEST(RecordingActionsX11, AnotherClientControlsTheUsersRecording) {
    REQUIRE_X_SERVER();
    Setting setting;
    ScriptedPrompts prompts;
    auto b = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    auto control = [&](const char* action) {
        Call call(RecordingActions::control(ToolArgs(Json{{"action", action}}), contextOf(b)));
        EXPECT_TRUE(call.finished()) << action;
        return call;
    };

    Call user(usersStart());
    ASSERT_TRUE(user.finished());
    ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().state() == State::recording; }, 15000));

    Call status = control("status");
    EXPECT_EQ(status.state(), "recording");
    EXPECT_EQ(status.outcome->output->json.value("started_by_you", true), false);
    EXPECT_TRUE(prompts.asked.isEmpty());

    prompts.answers = {Choice::deny};
    Call refused = control("pause");
    EXPECT_EQ(refused.outcome->error, "The user declined: pause your recording.");
    EXPECT_EQ(recorder().state(), State::recording);

    prompts.answers = {Choice::allowOnce};
    EXPECT_EQ(control("pause").state(), "paused");
    EXPECT_EQ(recorder().state(), State::paused);

    const std::optional<QDateTime> usersRecording = recorder().startDate();
    prompts.answers = {Choice::allowOnce};
    Call restarted = control("restart");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder().state() == State::recording; }, 15000));
    EXPECT_NE(recorder().startDate(), usersRecording);
    Call own = control("status");
    EXPECT_EQ(own.outcome->output->json.value("started_by_you", false), true);
    EXPECT_EQ(prompts.asked.size(), 3) << prompts.asked.join(" | ").toStdString();
    EXPECT_TRUE(prompts.asked.value(0).endsWith(" wants to pause your recording"));
    EXPECT_TRUE(prompts.asked.value(2).endsWith(" wants to restart your recording"));

    ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().elapsed() > 0.5; }, 15000));
    Call stopped(RecordingActions::stop(ToolArgs(Json{{"return_image", false}}), contextOf(b)));
    ASSERT_TRUE(stopped.finished());
    EXPECT_TRUE(QFileInfo::exists(stopped.path())) << stopped.outcome->error.toStdString();
    EXPECT_EQ(prompts.asked.size(), 3) << "B's own recording was asked about";
}

} // namespace inRecordingActionsX11Test
