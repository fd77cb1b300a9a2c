// The support page on a real X server against the service stub: the thread
// and its composer, the ideas with their votes and form, the one error
// banner, and refreshes and votes whose answers come back out of order.

#include "Main/Pages/Support/IdeasPane.h"
#include "Main/Pages/Support/LazyColumn.h"
#include "Main/Pages/Support/MessagesPane.h"
#include "Main/Pages/Support/SupportView.h"
#include "Main/Pages/Support/SupportWidgets.h"
#include "Main/Brand.h"
#include "Platform/Appearance.h"
#include "Platform/AwaitTask.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "WebService/Community.h"
#include "WebService/SupportCenter.h"
#include "WebService/ServiceStub.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

namespace inSupportPageX11Test {

namespace {

QJsonObject message(qint64 id, const char* sender, const QString& body) {
    return {{"id", id}, {"sender", sender}, {"body", body}, {"created_at", "2025-03-01T10:15:30.000Z"}};
}

QJsonObject thread(const QJsonArray& messages, bool canSend = true) {
    return {{"messages", messages}, {"can_send", canSend}};
}

QJsonObject idea(qint64 id, const char* status, qint64 votes = 3, bool voted = false, const char* details = "") {
    return {{"id", id}, {"title", QStringLiteral("Idea %1").arg(id)}, {"details", details}, {"status", status},
            {"votes", votes}, {"voted", voted}};
}

struct SupportPageX11 : ::testing::Test {
    ManualClock clock;
    ServiceStub stub;
    SupportCenter center;
    void SetUp() override {
        REQUIRE_X_SERVER();
        Clock::setCurrent(&clock);
        Defaults::shared().remove(MessagesPane::kEmailKey);
        Defaults::shared().remove(SupportCenter::seenKey);
    }
    void TearDown() override { Clock::setCurrent(nullptr); }
    std::unique_ptr<SupportView> shownPage() {
        auto page = std::make_unique<SupportView>(center);
        page->resize(1000, 700);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return page;
    }
    // Waits until the service has answered the page's first refreshes.
    void settle(int messages = 1, int ideas = 1) {
        EXPECT_TRUE(stub.waitForRequests("v1/messages", messages));
        EXPECT_TRUE(stub.waitForRequests("v1/requests", ideas));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !center.loading(); }));
    }
};

} // namespace

TEST_F(SupportPageX11, ComposerSendsTheDraftAsTypedWithTheAddress) {
    stub.route("v1/messages", 200, thread({}), 2);
    auto page = shownPage();
    MessagesPane* pane = page->messagesPane();
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->showsEmptyState()) << "while the first refresh runs";
    EXPECT_EQ(pane->composerTitle(), "New message");
    ASSERT_TRUE(stub.waitForRequests("v1/messages", 1));
    EXPECT_TRUE(pane->showsEmptyState());

    // The address is typed for real and kept in the defaults.
    page->activateWindow();
    pane->emailField()->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pane->emailField()->hasFocus(); }, 3000));
    TestSupport::output("xdotool", {"type", "--delay", "20", "me@example.org"});
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return Defaults::shared().string(MessagesPane::kEmailKey) == "me@example.org";
    }, 5000));

    for (const char* blank : {"", "  \n", "\t"}) {
        pane->editor()->setPlainText(QString::fromUtf8(blank));
        EXPECT_FALSE(pane->sendButton()->isEnabled()) << '"' << blank << '"';
    }
    QJsonArray messages;
    for (int i = 1; i <= 40; ++i) messages.append(message(i, i % 2 ? "user" : "team", QStringLiteral("Line %1").arg(i)));
    messages.append(message(41, "user", " hi "));
    stub.route("v1/messages", 200, thread(messages));
    pane->editor()->setPlainText(" hi ");
    ASSERT_TRUE(pane->sendButton()->isEnabled());
    pane->sendButton()->click();
    EXPECT_FALSE(pane->sendButton()->isEnabled()) << "while sending";
    EXPECT_TRUE(pane->sendButton()->isBusy());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.messages().size() == 41; }, 8000));
    ASSERT_EQ(stub.requestsTo("v1/messages/send").size(), 1);
    const QJsonObject sent = stub.requestsTo("v1/messages/send")[0].value("body").toObject();
    EXPECT_EQ(sent.value("body").toString(), " hi ") << "not trimmed";
    EXPECT_EQ(sent.value("email").toString(), "me@example.org");
    EXPECT_TRUE(pane->editor()->toPlainText().isEmpty());
    EXPECT_FALSE(pane->sendButton()->isBusy());
    EXPECT_FALSE(pane->showsEmptyState());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return pane->lastBubbleVisible(); }, 3000)) << "scrolled to the end";
    EXPECT_LT(pane->thread()->builtCount(), 41) << "bubbles out of view are not built";

    // The address is still there on a new page, as after a relaunch.
    page.reset();
    page = shownPage();
    EXPECT_EQ(page->messagesPane()->emailField()->text(), "me@example.org");
}

TEST_F(SupportPageX11, FailuresShowInTheBannerUntilDismissed) {
    stub.route("v1/messages", 200, thread({message(1, "team", "Hello")}));
    auto page = shownPage();
    settle();
    MessagesPane* pane = page->messagesPane();
    stub.route("v1/messages/send", 500, QJsonObject{{"message", "Try later"}});
    pane->editor()->setPlainText("Please help");
    pane->sendButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->bannerText().has_value(); }));
    EXPECT_EQ(page->bannerText(), "Try later");
    EXPECT_EQ(pane->editor()->toPlainText(), "Please help") << "the draft stays";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return pane->sendButton()->isEnabled(); }));
    page->dismissButton()->click();
    EXPECT_FALSE(page->bannerText().has_value());
    EXPECT_FALSE(center.error().has_value());

    // Nothing listening: the sentence for an unreachable service.
    const QByteArray closed = ServiceStub::closedURL();
    qputenv("FRAMELUX_SERVICE_URL", closed);
    pane->sendButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->bannerText().has_value(); }, 8000));
    EXPECT_EQ(page->bannerText(), Community::kUnreachable);
    EXPECT_EQ(pane->editor()->toPlainText(), "Please help");

    // Server words are text, never markup.
    center.setError(QStringLiteral("<b>bold</b><img src=\"http://127.0.0.1:1/x.png\">\u202Eevil"));
    const QList<QLabel*> labels = page->findChildren<QLabel*>();
    for (QLabel* label : labels)
        if (label->text().contains("<b>")) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(SupportPageX11, ThreadIsReadOnShowAndEveryMinuteAndFollowsCanSend) {
    Defaults::shared().set(SupportCenter::seenKey, 0);
    stub.route("v1/messages", 200, thread({message(1, "user", "Hi"), message(2, "team", "A"), message(3, "team", "B")}));
    center.refreshMessages(false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.unread() == 2; }));
    auto page = shownPage();
    settle(2);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return center.unread() == 0; }));
    EXPECT_EQ(Defaults::shared().integer(SupportCenter::seenKey), 3);

    // A reply arrives; the next minute's refresh reads it.
    stub.route("v1/messages", 200,
               thread({message(1, "user", "Hi"), message(2, "team", "A"), message(3, "team", "B"),
                       message(4, "team", "C")},
                      false));
    clock.advance(MessagesPane::kRefreshMs - 1);
    TestSupport::spin(50);
    EXPECT_EQ(stub.requestsTo("v1/messages").size(), 2);
    clock.advance(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return Defaults::shared().integer(SupportCenter::seenKey) == 4; }));
    MessagesPane* pane = page->messagesPane();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pane->composerTitle() == "Waiting for our reply"; }));
    EXPECT_FALSE(pane->editor()->isVisible());
    EXPECT_FALSE(pane->emailField()->isVisible());

    // Switching tabs destroys the pane and its draft; the ideas tab does not poll.
    stub.route("v1/messages", 200, thread({}, true));
    clock.advance(MessagesPane::kRefreshMs);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.canSend(); }));
    page->messagesPane()->editor()->setPlainText("draft");
    page->tabButton(SupportView::Tab::ideas)->click();
    EXPECT_FALSE(page->messagesPane());
    ASSERT_TRUE(page->ideasPane());
    const qsizetype polled = stub.requestsTo("v1/messages").size();
    clock.advance(3 * MessagesPane::kRefreshMs);
    TestSupport::spin(100);
    EXPECT_EQ(stub.requestsTo("v1/messages").size(), polled);
    page->tabButton(SupportView::Tab::messages)->click();
    EXPECT_TRUE(page->messagesPane()->editor()->toPlainText().isEmpty());
}

TEST_F(SupportPageX11, IdeasShowTheirStatusAndVote) {
    stub.route("v1/requests", 200,
               QJsonObject{{"requests", QJsonArray{idea(1, "pending"), idea(2, "approved", 3, false, "Details"),
                                                   idea(3, "planned", 5, true), idea(4, "done"), idea(5, "Planned"),
                                                   idea(6, "")}}});
    auto page = shownPage();
    settle();
    page->tabButton(SupportView::Tab::ideas)->click();
    IdeasPane* pane = page->ideasPane();
    ASSERT_TRUE(pane);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pane->card(5) != nullptr; }));
    const struct {
        std::optional<QString> badge;
        QColor color;
        bool enabled;
        const char* tooltip;
    } expected[] = {
        {"Waiting for review", Brand::amber(), false, "Voting is closed"},
        {std::nullopt, QColor(), true, "Vote for this idea"},
        {"Planned", Brand::violet(), true, "Remove your vote"},
        {"Done", Brand::mint(), false, "Voting is closed"},
        {std::nullopt, QColor(), false, "Voting is closed"}, // exact words only
        {std::nullopt, QColor(), false, "Voting is closed"},
    };
    for (int i = 0; i < 6; ++i) {
        IdeaCard* card = pane->card(i);
        EXPECT_EQ(card->badgeText(), expected[i].badge) << i;
        if (expected[i].badge) EXPECT_EQ(card->badgeColor(), expected[i].color) << i;
        EXPECT_EQ(card->voteButton()->isEnabled(), expected[i].enabled) << i;
        EXPECT_EQ(card->voteButton()->toolTip(), expected[i].tooltip) << i;
    }

    // At once +1, then the service's count.
    stub.route("v1/requests/vote", 200, QJsonObject{{"votes", 42}}, 0.5);
    pane->card(1)->voteButton()->click();
    EXPECT_EQ(pane->card(1)->voteButton()->text(), "4");
    EXPECT_EQ(pane->card(1)->voteButton()->toolTip(), "Remove your vote");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pane->card(1)->voteButton()->text() == "42"; }));

    // A failed vote: the banner, and the list fetched again undoes it.
    stub.route("v1/requests/vote", 500, QJsonObject{});
    pane->card(2)->voteButton()->click();
    EXPECT_EQ(pane->card(2)->voteButton()->text(), "4");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->bannerText().has_value(); }));
    EXPECT_TRUE(stub.waitForRequests("v1/requests", 2));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return pane->card(2)->voteButton()->text() == "5"; }));
}

TEST_F(SupportPageX11, SuggestFormNeedsFourCharactersAndKeepsAFailedIdea) {
    auto page = shownPage();
    settle();
    page->tabButton(SupportView::Tab::ideas)->click();
    IdeasPane* pane = page->ideasPane();
    EXPECT_TRUE(pane->showsEmptyText());
    const struct {
        const char* title;
        bool enabled;
    } titles[] = {{"abc", false}, {"    a", false}, {"\tab\t ", false}, {"abcd", true}, {"e\u0301e\u0301e\u0301", false},
                  {"🇩🇪🇫🇷🇮🇹🇪🇸", true}};
    for (const auto& t : titles) {
        pane->titleField()->setText(QString::fromUtf8(t.title));
        EXPECT_EQ(pane->sendButton()->isEnabled(), t.enabled) << t.title;
    }

    stub.route("v1/requests/new", 500, QJsonObject{{"message", "Not now"}});
    pane->titleField()->setText("Rulers");
    pane->detailsEditor()->setPlainText("On the editor");
    pane->sendButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->bannerText() == "Not now"; }));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return pane->sendButton()->isEnabled(); }));
    EXPECT_EQ(pane->titleField()->text(), "Rulers");
    EXPECT_EQ(pane->detailsEditor()->toPlainText(), "On the editor");
    EXPECT_EQ(pane->note(), std::nullopt);

    stub.route("v1/requests/new", 200, QJsonObject{{"message", "Thanks <b>a lot</b>"}});
    pane->sendButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pane->note().has_value(); }));
    EXPECT_EQ(pane->note(), "Thanks <b>a lot</b>");
    EXPECT_TRUE(pane->titleField()->text().isEmpty());
    EXPECT_TRUE(pane->detailsEditor()->toPlainText().isEmpty());
    const QJsonObject sent = stub.requestsTo("v1/requests/new").last().value("body").toObject();
    EXPECT_EQ(sent.value("title").toString(), "Rulers");
}

TEST_F(SupportPageX11, OnlyTheNewestRefreshAndTheLatestVoteCount) {
    // A fetch overtaken by a newer one is not applied when it lands.
    stub.route("v1/requests", 200, QJsonObject{{"requests", QJsonArray{idea(1, "approved")}}}, 2);
    center.refreshIdeas();
    ASSERT_TRUE(stub.waitForRequests("v1/requests", 1));
    stub.route("v1/requests", 200, QJsonObject{{"requests", QJsonArray{idea(7, "approved"), idea(8, "planned")}}});
    center.refreshIdeas();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.ideas().size() == 2; }));
    EXPECT_TRUE(center.loading()) << "the older fetch still runs";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !center.loading(); }, 5000));
    ASSERT_EQ(center.ideas().size(), 2);
    EXPECT_EQ(center.ideas()[0].id, 7);

    // Two votes, the first answered last: its count is not applied.
    stub.route("v1/requests/vote", 200, QJsonObject{{"votes", 11}}, 1.5);
    center.toggleVote(center.ideas()[0]);
    ASSERT_TRUE(stub.waitForRequests("v1/requests/vote", 1));
    stub.route("v1/requests/vote", 200, QJsonObject{{"votes", 3}});
    center.toggleVote(center.ideas()[0]);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.ideas()[0].votes == 3; }));
    EXPECT_FALSE(center.ideas()[0].voted);
    // A request started after the slow vote and answered after it: once it
    // is back, the slow answer has been handled too.
    stub.route("v1/probe", 200, QJsonObject{}, 1.6);
    awaitTask(Community::post("v1/probe", {}));
    EXPECT_EQ(center.ideas()[0].votes, 3);
    EXPECT_FALSE(center.ideas()[0].voted);
}

TEST_F(SupportPageX11, BadAnswersReadAsDefaultsAndLongListsShowAtOnce) {
    QJsonArray messages;
    for (int i = 1; i <= 1000; ++i)
        messages.append(i == 5 ? QJsonValue(42) : QJsonValue(message(i, i % 3 ? "user" : "team", QString(200, u'x'))));
    stub.route("v1/messages", 200, thread(messages));
    auto page = shownPage();
    settle();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.messages().size() == 1000; }));
    EXPECT_EQ(center.messages()[4], SupportMessage{}) << "a non-object element reads as defaults";
    EXPECT_LT(page->messagesPane()->thread()->builtCount(), 100);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return page->messagesPane()->lastBubbleVisible(); }, 3000));
}

// Offline, the ideas tab shows the banner and does not claim there are no
// ideas; once the list is read empty it says so, and a later failed read
// stops saying it again.
TEST_F(SupportPageX11, AnEmptyListSaysNoIdeasOnlyWhenItWasRead) {
    const QByteArray saved = qgetenv("FRAMELUX_SERVICE_URL");
    const QString none = QStringLiteral("No ideas yet. Be the first to suggest one.");
    qputenv("FRAMELUX_SERVICE_URL", ServiceStub::closedURL());
    auto page = shownPage();
    page->setTab(SupportView::Tab::ideas);
    IdeasPane* pane = page->ideasPane();
    ASSERT_NE(pane, nullptr);
    struct Step {
        bool reachable;
        bool saysNone;
    };
    for (const Step& step : {Step{false, false}, Step{true, true}, Step{false, false}}) {
        SCOPED_TRACE(step.reachable ? "reachable" : "offline");
        if (step.reachable) qputenv("FRAMELUX_SERVICE_URL", saved);
        else qputenv("FRAMELUX_SERVICE_URL", ServiceStub::closedURL());
        if (step.reachable) stub.route("v1/requests", 200, QJsonObject{{"requests", QJsonArray{}}});
        center.setError(std::nullopt);
        center.refreshIdeas();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !center.loading(); }, 8000));
        TestSupport::spin(50);
        EXPECT_EQ(page->bannerText().has_value(), !step.reachable);
        ASSERT_TRUE(pane->showsEmptyText());
        EXPECT_EQ(pane->emptyText() == none, step.saysNone) << pane->emptyText().toStdString();
    }
    qputenv("FRAMELUX_SERVICE_URL", saved);
}

// The X server's picture of a glowing Send button's rectangle, and of the
// same place without the button: off its capsule and its glow's reach the
// two are the same, enabled or disabled, light and dark.
TEST_F(SupportPageX11, SendButtonsDrawTheirGlowAroundTheirCapsuleOnly) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    stub.route("v1/messages", 200, thread({}));
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        const QString name = scheme == Appearance::Scheme::dark ? "dark" : "light";
        auto page = shownPage();
        settle();
        for (SupportView::Tab tab : {SupportView::Tab::messages, SupportView::Tab::ideas}) {
            page->setTab(tab);
            SendButton* send = tab == SupportView::Tab::ideas ? page->ideasPane()->sendButton()
                                                              : page->messagesPane()->sendButton();
            ASSERT_TRUE(TestSupport::waitUntil([&] { return send->isVisible(); }));
            QSizePolicy keep = send->sizePolicy();
            keep.setRetainSizeWhenHidden(true);
            send->setSizePolicy(keep);
            const QRect area(send->mapTo(page.get(), QPoint()), send->size());
            auto grab = [&] {
                TestSupport::spin(150);
                return page->screen()
                    ->grabWindow(page->winId(), area.x(), area.y(), area.width(), area.height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
            };
            send->hide();
            const QImage without = grab();
            send->show();
            for (bool enabled : {false, true}) {
                if (tab == SupportView::Tab::ideas) page->ideasPane()->titleField()->setText(enabled ? "Rulers" : "");
                else page->messagesPane()->editor()->setPlainText(enabled ? "Hello" : "");
                ASSERT_EQ(send->isEnabled(), enabled);
                const QImage with = grab();
                const QString file = QStringLiteral("%1/send-%2-%3-%4.png")
                                         .arg(folder, name, tab == SupportView::Tab::ideas ? "ideas" : "messages",
                                              enabled ? "enabled" : "disabled");
                with.save(file);
                std::cout << "saved " << file.toStdString() << "\n";
                // The glow: a blur of radius 10, 4 points down, and a few
                // points of its faint edge.
                const QRectF capsule = send->capsuleRect();
                QPainterPath reach;
                reach.addRoundedRect(capsule.adjusted(-16, -14, 16, 20), capsule.height() / 2 + 16,
                                     capsule.height() / 2 + 16);
                int stray = 0;
                QPoint first;
                for (int y = 0; y < with.height(); ++y)
                    for (int x = 0; x < with.width(); ++x) {
                        if (reach.contains(QPointF(x + 0.5, y + 0.5))) continue;
                        const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
                        if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                std::abs(qBlue(a) - qBlue(b)) > 12) {
                            if (stray++ == 0) first = QPoint(x, y);
                        }
                    }
                EXPECT_EQ(stray, 0) << file.toStdString() << ": first at " << first.x() << "," << first.y();
                // The capsule itself is drawn where it is.
                const QPoint middle = capsule.center().toPoint() + QPoint(0, int(capsule.height() / 2) - 4);
                EXPECT_NE(with.pixel(middle), without.pixel(middle)) << file.toStdString();
            }
        }
        Appearance::setCurrent(nullptr);
    }
}

TEST_F(SupportPageX11, LightAndDarkPicturesForALookByEye) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    stub.route("v1/messages", 200,
               thread({message(1, "user", "The export button does nothing on my second screen."),
                       message(2, "team", "Thanks! Which version do you run? A fix is on its way.")}));
    stub.route("v1/requests", 200,
               QJsonObject{{"requests", QJsonArray{idea(1, "planned", 12, true, "Rulers along the editor's edges"),
                                                   idea(2, "pending", 1), idea(3, "done", 40)}}});
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        const char* name = scheme == Appearance::Scheme::dark ? "dark" : "light";
        auto page = shownPage();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return center.messages().size() == 2 && !center.loading(); }));
        center.setError(QStringLiteral("Try later"));
        TestSupport::spin(200);
        for (SupportView::Tab tab : {SupportView::Tab::messages, SupportView::Tab::ideas}) {
            page->setTab(tab);
            TestSupport::spin(200);
            const QString file = QStringLiteral("%1/support-%2-%3.png")
                                     .arg(folder, name, tab == SupportView::Tab::ideas ? "ideas" : "messages");
            EXPECT_TRUE(page->grab().save(file));
            std::cout << "saved " << file.toStdString() << "\n";
        }
        center.setError(std::nullopt);
        Appearance::setCurrent(nullptr);
    }
}

} // namespace inSupportPageX11Test
